// A StatusNotifierWatcher with one host registered, as a panel that shows
// tray icons provides, on the session bus: prints "ready" once the watcher's
// name is owned and ends on SIGTERM (the host leaving with it).
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Plays the watcher side of the tray protocol on the session bus and reports its progress as lines
// on stdout. main exports one object, whose calls go to method and whose property reads go to
// property, then claims the bus name and runs the GLib loop. The handlers run from that loop on
// the main thread, so the shared items list needs no lock.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
// GDBus checks incoming calls and property reads against this description before it runs the
// handlers, so a new member must be declared here as well as handled below.
constexpr const char* kXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)xml";

std::vector<std::string> items;

void method(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
            const gchar* name, GVariant* args, GDBusMethodInvocation* invocation, gpointer) {
  if (std::string_view(name) == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    // The & makes service point into args instead of copying, so the text is copied into item
    // before it is stored.
    g_variant_get(args, "(&s)", &service);
    // An item names its bus name or, as some do, only its object path.
    std::string item = service && service[0] == '/' ? std::string(sender) : std::string(service);
    items.push_back(item);
    std::printf("item %s\n", item.c_str());
    // A pipe makes stdout block buffered; without the flush a reader would not see the line while
    // the program runs.
    std::fflush(stdout);
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", kWatcher,
                                  "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", item.c_str()), nullptr);
  }
  // Neither declared method has a result, so null sends an empty reply. RegisterStatusNotifierHost
  // gets this reply and nothing more.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                   GError**, gpointer) {
  const std::string_view p = name;
  if (p == "IsStatusNotifierHostRegistered") {
    // Said once the answer has gone out, so the test knows the item's
    // program has been told.
    g_idle_add(
        +[](gpointer) -> gboolean {
          std::printf("host told\n");
          std::fflush(stdout);
          return G_SOURCE_REMOVE;
        },
        nullptr);
    return g_variant_new_boolean(TRUE);
  }
  if (p == "ProtocolVersion") return g_variant_new_int32(0);
  if (p == "RegisteredStatusNotifierItems") {
    GVariantBuilder b;
    // Naming the array type up front lets an empty list be answered too, as there is then no
    // element to infer it from.
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (const auto& i : items) g_variant_builder_add(&b, "s", i.c_str());
    return g_variant_builder_end(&b);
  }
  return nullptr;
}

}  // namespace

int main() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 2;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable{method, property, nullptr, {}};
  // The object is exported before the name is claimed, so a client that reacts to the name finds
  // it answering.
  if (!g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0],
                                         &vtable, nullptr, nullptr, nullptr))
    return 2;
  g_bus_own_name_on_connection(
      bus, kWatcher, G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection* bus, const gchar*, gpointer) {
        g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", kWatcher,
                                      "StatusNotifierHostRegistered", nullptr, nullptr);
        std::printf("ready\n");
        std::fflush(stdout);
      },
      +[](GDBusConnection*, const gchar*, gpointer) {
        std::printf("name lost\n");
        // exit flushes stdout, so the line above needs no flush of its own.
        std::exit(3);
      },
      nullptr, nullptr);
  // GLib runs this handler from the loop, not in signal context, so quitting the loop here is
  // allowed and main returns 0.
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  return 0;
}
