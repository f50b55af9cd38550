// The tray icon and its menu: a StatusNotifierItem of our own on the session
// bus, so a left click (Activate) can open the window, with its menu
// exported over the dbusmenu interface.
#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include "app/shell/close_policy.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/main_loop.hpp"
#include "app/shell/program.hpp"
#include "app/shell/tray_texts.hpp"
#include "platform/atomic_file.hpp"
#include "platform/private_folder.hpp"

namespace orvel::shell {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// What the item's properties answer; fixed once the tray is built.
struct ItemState {
  Desktop* desktop = nullptr;
  std::string icon_path;       // the folder holding orvelbackup.png, or empty
  GVariant* pixmap = nullptr;  // a(iiay), owned
};

DbusmenuMenuitem* menu_item(Desktop* desktop, DbusmenuMenuitem* root, std::string_view text,
                            const char* id) {
  DbusmenuMenuitem* item = dbusmenu_menuitem_new();
  if (!item) return nullptr;
  const std::string label(text);
  dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, label.c_str());
  g_object_set_data(G_OBJECT(item), "orvel-id", const_cast<char*>(id));
  g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                   G_CALLBACK(+[](DbusmenuMenuitem* item, guint, gpointer self) {
                     const char* id =
                         static_cast<const char*>(g_object_get_data(G_OBJECT(item), "orvel-id"));
                     static_cast<Desktop*>(self)->on_tray_menu(id ? id : "");
                   }),
                   desktop);
  dbusmenu_menuitem_child_append(root, item);
  return item;
}

// Hosts that read icons by name look in this folder, so the embedded icon is
// written into the per-user runtime folder. None when there is no icon.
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

// The icon as the item's pixmap: ARGB, 32 bits a pixel in network order.
GVariant* icon_pixmap(const AppContext& context) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (context.icon_png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    const auto& png = *context.icon_png;
    if (loader &&
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      GdkPixbuf* source = gdk_pixbuf_loader_get_pixbuf(loader);
      GdkPixbuf* pixbuf =
          source ? gdk_pixbuf_scale_simple(source, 32, 32, GDK_INTERP_BILINEAR) : nullptr;
      if (pixbuf) {
        GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf)
                              ? GDK_PIXBUF(g_object_ref(pixbuf))
                              : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
        const int w = gdk_pixbuf_get_width(rgba), h = gdk_pixbuf_get_height(rgba);
        const int stride = gdk_pixbuf_get_rowstride(rgba);
        const guchar* px = gdk_pixbuf_read_pixels(rgba);
        std::string argb;
        argb.reserve(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const guchar* p = px + y * stride + x * 4;
            argb += static_cast<char>(p[3]);
            argb += static_cast<char>(p[0]);
            argb += static_cast<char>(p[1]);
            argb += static_cast<char>(p[2]);
          }
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&list, "(ii@ay)", w, h, bytes);
        g_object_unref(rgba);
        g_object_unref(pixbuf);
      }
    } else if (loader) {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    if (loader) g_object_unref(loader);
  }
  return g_variant_ref_sink(g_variant_builder_end(&list));
}

GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* name, GError**, gpointer data) {
  const auto* s = static_cast<const ItemState*>(data);
  const std::string_view p = name;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string("orvelbackup");
  if (p == "Title") return g_variant_new_string(std::string(kProductName).c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName") return g_variant_new_string(s->icon_path.empty() ? "" : "orvelbackup");
  if (p == "IconThemePath") return g_variant_new_string(s->icon_path.c_str());
  if (p == "IconPixmap") return g_variant_ref(s->pixmap);
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  // Hosts show the tooltip on hover, not the title: icon name, icon
  // pixmaps, title, description.
  if (p == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "",
                         g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         std::string(kProductName).c_str(), "");
  return nullptr;
}

void item_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  // The left click opens the window; the host opens the menu itself, and
  // the other clicks and the wheel do nothing.
  if (std::string_view(method) == "Activate")
    static_cast<ItemState*>(data)->desktop->show_main_window();
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The watcher's answer to IsStatusNotifierHostRegistered: whether any panel
// shows tray icons. False when there is no watcher or it does not answer.
bool host_registered(GVariant* reply) {
  if (!reply) return false;
  GVariant* inner = nullptr;
  g_variant_get(reply, "(v)", &inner);
  const bool registered =
      inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
  if (inner) g_variant_unref(inner);
  return registered;
}

GVariant* host_query() { return g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"); }

constexpr gint kHostQueryMs = 2000;

// Asks the watcher again, without waiting; the answer lands in `host`.
void refresh_host(GDBusConnection* bus, std::atomic<bool>* host) {
  g_dbus_connection_call(
      bus, kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      host_query(), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kHostQueryMs, nullptr,
      +[](GObject* bus, GAsyncResult* result, gpointer host) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
        static_cast<std::atomic<bool>*>(host)->store(host_registered(reply));
        if (reply) g_variant_unref(reply);
      },
      host);
}

struct WatcherWatch {
  std::string own_name;
  std::atomic<bool>* host;
};

// Registers the item with the watcher whenever one appears on the bus (a
// panel that starts or restarts later still finds the icon), and follows
// whether a host shows it: hosts come and go with the watcher's signals.
void watch_for_watcher(GDBusConnection* bus, const std::string& own_name, std::atomic<bool>* host) {
  g_dbus_connection_signal_subscribe(
      bus, kWatcher, kWatcher, nullptr, "/StatusNotifierWatcher", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* signal,
          GVariant*, gpointer host) {
        const std::string_view s = signal;
        if (s == "StatusNotifierHostRegistered" || s == "StatusNotifierHostUnregistered")
          refresh_host(bus, static_cast<std::atomic<bool>*>(host));
      },
      host, nullptr);
  g_bus_watch_name_on_connection(
      bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
        auto* w = static_cast<WatcherWatch*>(data);
        g_dbus_connection_call(bus, kWatcher, "/StatusNotifierWatcher", kWatcher,
                               "RegisterStatusNotifierItem",
                               g_variant_new("(s)", w->own_name.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        refresh_host(bus, w->host);
      },
      +[](GDBusConnection*, const gchar*, gpointer data) {
        static_cast<WatcherWatch*>(data)->host->store(false);
      },
      new WatcherWatch{own_name, host},
      [](gpointer data) { delete static_cast<WatcherWatch*>(data); });
}

}  // namespace

bool Desktop::build_tray(bool paused) {
  const bool pt = is_portuguese();
  const TrayTexts texts = tray_texts(pt);
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  if (!root) return false;
  DbusmenuMenuitem* open = menu_item(this, root, texts.open, "open");
  save_item = menu_item(this, root, texts.save, "save");
  pause_item = menu_item(this, root, pause_text(paused, pt), "pause");
  DbusmenuMenuitem* separator = dbusmenu_menuitem_new();
  if (!open || !save_item || !pause_item || !separator) return false;
  // While paused a save does nothing: the item is offered only while the
  // backups run, as the page's button is.
  dbusmenu_menuitem_property_set_bool(save_item, DBUSMENU_MENUITEM_PROP_ENABLED, !paused);
  dbusmenu_menuitem_property_set(separator, DBUSMENU_MENUITEM_PROP_TYPE,
                                 DBUSMENU_CLIENT_TYPES_SEPARATOR);
  dbusmenu_menuitem_child_append(root, separator);
  if (!menu_item(this, root, texts.quit, "quit")) return false;

  auto* state = new ItemState{this, {}, icon_pixmap(context)};
  if (auto icons = icon_folder(context)) state->icon_path = icons->string();

  // Without a session bus there is nowhere to show the icon; the program
  // runs on without it, as tray_info then says.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return true;
  DbusmenuServer* server = dbusmenu_server_new(kMenuPath);
  if (!server) return false;
  dbusmenu_server_set_root(server, root);

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  if (!node) return false;
  static const GDBusInterfaceVTable vtable{item_method, item_property, nullptr, {}};
  const guint registered = g_dbus_connection_register_object(bus, kItemPath, node->interfaces[0],
                                                             &vtable, state, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  if (registered == 0) return false;

  const std::string own_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  g_bus_own_name_on_connection(bus, own_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                               nullptr, nullptr);
  // Known before the window can first be closed; followed from then on.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      host_query(), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kHostQueryMs, nullptr,
      nullptr);
  tray_host.store(host_registered(reply));
  if (reply) g_variant_unref(reply);
  watch_for_watcher(bus, own_name, &tray_host);
  return true;
}

void Desktop::on_tray_menu(std::string_view id) {
  ServicePort* service = app.service.get();
  if (id == "pause") {
    set_pause_text(toggle_pause(service));
  } else if (id == "open") {
    show_main_window();
  } else if (id == "save") {
    if (service && !service->paused()) service->save_now();
  } else if (id == "quit") {
    end_program();
  }
}

void Desktop::set_pause_text(bool paused) {
  post_to_main_loop([this, paused] {
    if (save_item)
      dbusmenu_menuitem_property_set_bool(save_item, DBUSMENU_MENUITEM_PROP_ENABLED, !paused);
    if (!pause_item) return;
    const std::string text(pause_text(paused, is_portuguese()));
    dbusmenu_menuitem_property_set(pause_item, DBUSMENU_MENUITEM_PROP_LABEL, text.c_str());
  });
}

bool Desktop::tray_visible() {
  // The icon shows only where a StatusNotifier host has registered with the
  // watcher on the session bus.
  return tray_host.load();
}

}  // namespace orvel::shell
