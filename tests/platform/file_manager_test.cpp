/*
 * Stands in for the desktop's file manager and checks which address it is asked to show. The fake
 * starts a private session bus, registers an object there and takes the well-known name, then
 * answers calls on its own thread. That thread and the test share only the list of recorded URIs,
 * which a mutex guards.
 */
#include "platform/file_manager.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
</node>)";

// A file manager on a private session bus, recording what it is asked to show.
class FakeFileManager {
 public:
  FakeFileManager() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);  // sets DBUS_SESSION_BUS_ADDRESS for this process
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // GLib delivers an object's method calls in the context that is the thread's default when the
    // object is registered. Pushing this one first sends them to the loop's thread instead of the
    // test's.
    g_main_context_push_thread_default(context_);
    connection_ = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeFileManager::call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                      node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // The name is asked for only after the object is registered, so whoever finds the name finds
    // the object behind it too.
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    // A context belongs to one thread at a time, so this thread lets go before the new one takes
    // it over.
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~FakeFileManager() {
    // The loop has to end before the join, or the thread would never return; only then are the
    // objects it used released.
    g_main_loop_quit(loop_);
    thread_.join();
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* me = static_cast<FakeFileManager*>(self);
    if (std::string(method) == "ShowItems") {
      GVariantIter* uris = nullptr;
      const gchar* startup = nullptr;
      // The iterator is ours to free, while the & strings still belong to the parameters, so each
      // URI is copied into the list.
      g_variant_get(parameters, "(as&s)", &uris, &startup);
      const gchar* uri = nullptr;
      std::lock_guard lock(me->mutex_);
      while (g_variant_iter_next(uris, "&s", &uri)) me->shown_.emplace_back(uri);
      g_variant_iter_free(uris);
    }
    // The reply leaves after the URIs are stored, so a caller that waits for it finds them in
    // shown().
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GTestDBus* bus_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

}  // namespace

TEST(FileManager, AsksTheDesktopsFileManagerToShowTheFile) {
  // Built before the call, because the bus address has to be in the environment before anything
  // connects to the session bus.
  FakeFileManager manager;
  EXPECT_TRUE(orvel::platform::reveal_file("/home/ana/Downloads/codes 1.txt"));
  // The path arrives as a file URI, with the space in "codes 1.txt" escaped as %20.
  EXPECT_EQ(manager.shown(), std::vector<std::string>{"file:///home/ana/Downloads/codes%201.txt"});
}
