// The tray icon and its menu.
#include <gio/gio.h>

#include "app/shell/close_policy.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/main_loop.hpp"
#include "app/shell/program.hpp"
#include "app/shell/tray_texts.hpp"
#include "platform/atomic_file.hpp"
#include "platform/private_folder.hpp"

namespace orvel::shell {

namespace {

GtkWidget* menu_item(Desktop* desktop, GtkWidget* menu, std::string_view text, const char* id) {
  const std::string label(text);
  GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
  if (!item) return nullptr;
  g_object_set_data(G_OBJECT(item), "orvel-id", const_cast<char*>(id));
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                     const char* id =
                         static_cast<const char*>(g_object_get_data(G_OBJECT(item), "orvel-id"));
                     static_cast<Desktop*>(self)->on_tray_menu(id ? id : "");
                   }),
                   desktop);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

// The indicator names its image by file, so the embedded icon is written
// into the per-user runtime folder. None when there is no icon to show.
std::optional<std::filesystem::path> icon_folder(const AppContext& context) {
  if (!context.icon_png) return std::nullopt;
  auto runtime = platform::runtime_folder();
  if (!runtime) return std::nullopt;
  const auto dir = *runtime / "icons";
  if (!platform::ensure_private_folder(dir)) return std::nullopt;
  if (!platform::write_file_atomic(dir / "orvelbackup.png", *context.icon_png,
                                   {.sync_folder = false, .mode = 0600}))
    return std::nullopt;
  return dir;
}

}  // namespace

bool Desktop::build_tray(bool paused) {
  const bool pt = is_portuguese();
  const TrayTexts texts = tray_texts(pt);
  GtkWidget* menu = gtk_menu_new();
  if (!menu) return false;
  GtkWidget* open = menu_item(this, menu, texts.open, "open");
  GtkWidget* save = menu_item(this, menu, texts.save, "save");
  pause_item = menu_item(this, menu, pause_text(paused, pt), "pause");
  GtkWidget* separator = gtk_separator_menu_item_new();
  if (!open || !save || !pause_item || !separator) return false;
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
  if (!menu_item(this, menu, texts.quit, "quit")) return false;
  gtk_widget_show_all(menu);

  const auto icons = icon_folder(context);
  indicator = app_indicator_new("orvelbackup", icons ? "orvelbackup" : "",
                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return false;
  if (icons) app_indicator_set_icon_theme_path(indicator, icons->c_str());
  const std::string title(kProductName);
  app_indicator_set_title(indicator, title.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // The indicator protocol gives no left click of its own; where the host
  // sends a secondary activation (the middle button), it opens the window.
  app_indicator_set_secondary_activate_target(indicator, open);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return true;
}

void Desktop::on_tray_menu(std::string_view id) {
  ServicePort* service = app.service.get();
  if (id == "pause") {
    set_pause_text(toggle_pause(service));
  } else if (id == "open") {
    show_main_window();
  } else if (id == "save") {
    if (service) service->save_now();
  } else if (id == "quit") {
    end_program();
  }
}

void Desktop::set_pause_text(bool paused) {
  post_to_main_loop([this, paused] {
    if (!pause_item) return;
    const std::string text(pause_text(paused, is_portuguese()));
    gtk_menu_item_set_label(GTK_MENU_ITEM(pause_item), text.c_str());
  });
}

bool Desktop::tray_visible() {
  // The icon shows only where a StatusNotifier host has registered with the
  // watcher on the session bus.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    if (error) g_error_free(error);
    return false;
  }
  GVariant* inner = nullptr;
  g_variant_get(reply, "(v)", &inner);
  const bool registered =
      inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
  if (inner) g_variant_unref(inner);
  g_variant_unref(reply);
  return registered;
}

}  // namespace orvel::shell
