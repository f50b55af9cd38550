/*
 * Turns a path into a file URI and offers it to the session bus first; when that call fails, the
 * parent folder's URI goes to launch_uri instead. Each helper frees its own GError and reports
 * failure only as false.
 */
#include "platform/file_manager.hpp"

#include <gio/gio.h>

#include <memory>

#include "platform/launch_uri.hpp"

namespace orvel::platform {
namespace {

// Milliseconds; bounds the wait for the ShowItems reply, not the connection to the bus.
constexpr int kCallTimeoutMs = 5000;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
struct Unref {
  void operator()(void* p) const { g_object_unref(p); }
};

bool show_items(const char* uri) {
  GError* error = nullptr;
  std::unique_ptr<GDBusConnection, Unref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // The "^as" format reads the array up to a null pointer, so the closing nullptr must stay.
  const gchar* uris[] = {uri, nullptr};
  // The call takes over the floating variant made by g_variant_new, so only the reply is
  // unreferenced here.
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

bool open_folder(const std::filesystem::path& folder) {
  GError* error = nullptr;
  std::unique_ptr<char, GFree> uri(g_filename_to_uri(folder.c_str(), nullptr, &error));
  if (!uri) {
    g_clear_error(&error);
    return false;
  }
  return launch_uri(uri.get()).has_value();
}

}  // namespace

bool reveal_file(const std::filesystem::path& file) {
  GError* error = nullptr;
  std::unique_ptr<char, GFree> uri(g_filename_to_uri(file.c_str(), nullptr, &error));
  if (!uri) {
    g_clear_error(&error);
    return false;
  }
  if (show_items(uri.get())) return true;
  return open_folder(file.parent_path());
}

}  // namespace orvel::platform
