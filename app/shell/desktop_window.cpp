// The window, its web view, the page scheme, the bridge and the navigation
// policy.
#include <libnotify/notify.h>

#include "app/shell/bridge_message.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/main_loop.hpp"
#include "app/shell/page_server.hpp"
#include "platform/launch_uri.hpp"

namespace orvel::shell {

extern const std::string_view kBridgeScript;

namespace {

// One pending reply to the page: the reply handle and the script context its
// value must be made in.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void send_reply(PendingReply* p, const std::string& text) {
  JSCValue* value = jsc_value_new_string(p->context, text.c_str());
  webkit_script_message_reply_return_value(p->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
  delete p;
}

// The body as plain text: notification bodies read markup.
void show_notification(const std::string& title, const std::string& body) {
  const std::string plain = plain_notification_body(body);
  NotifyNotification* n = notify_notification_new(title.c_str(), plain.c_str(), nullptr);
  notify_notification_show(n, nullptr);
  g_object_unref(n);
}

GdkPixbuf* pixbuf_from_png(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// What the web view reports to the page as prefers-color-scheme: GTK's
// dark variant, asked for by the settings or named by the theme.
bool system_prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  std::string theme = name ? name : "";
  g_free(name);
  if (const char* forced = g_getenv("GTK_THEME")) theme = forced;
  return prefer_dark || theme.ends_with("-dark") || theme.ends_with(":dark");
}

// A page that never draws still gets its window after this long.
constexpr guint kFirstScreenBoundMs = 2000;
// What waits for the first screen (the link scheme's registration, GTK's
// theme variant) comes this long after it.
constexpr guint kSettleSeconds = 3;

}  // namespace

void Desktop::create_window() {
  // The page keeps nothing on disk: the program's state is native, and an
  // ephemeral context leaves the data folder to the program alone.
  WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(
      web_context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<Desktop*>(self)->serve_scheme(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::orvel", G_CALLBACK(on_message_cb),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "orvel", nullptr);
  g_signal_connect(content, "script-message-received::orvelFirstScreen",
                   G_CALLBACK(+[](WebKitUserContentManager*, gpointer, gpointer self) {
                     static_cast<Desktop*>(self)->on_first_screen();
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler(content, "orvelFirstScreen");
  const std::string bridge(kBridgeScript);
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                          "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(web_view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page is painted by the processor, not through OpenGL: its cards and
  // lists gain nothing from the GPU, and painting through GL (measured with
  // Mesa's software driver) took the web process from about 70 MB to 170 MB
  // at the first screen and on to 245 MB over 200 screen visits, held in
  // malloc's per-thread heaps, which neither WebKit's memory relief nor a
  // malloc trim gives back. Painted here, it stays near 85 MB for 1000.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), this);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::string title(context.window.title);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), context.window.width, context.window.height);
  GdkGeometry hints{};
  hints.min_width = context.window.min_width;
  hints.min_height = context.window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (context.window.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (context.icon_png) {
    if (GdkPixbuf* icon = pixbuf_from_png(*context.icon_png)) {
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
    }
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                     static_cast<Desktop*>(self)->on_close_requested();
                     return gboolean(TRUE);  // the window always stays
                   }),
                   this);
  gtk_widget_show(GTK_WIDGET(web_view));
  // Realized now, the window gives the view its size while it is still
  // hidden: the page is laid out for it before the first screen, and
  // showing it later only maps it.
  gtk_widget_realize(window);
  set_page_theme("");
  const std::string start = std::string(kPageOrigin) + std::string(context.window.document);
  webkit_web_view_load_uri(web_view, start.c_str());
  g_timeout_add(
      kFirstScreenBoundMs,
      +[](gpointer self) -> gboolean {
        static_cast<Desktop*>(self)->on_first_screen();
        return G_SOURCE_REMOVE;
      },
      this);
}

void Desktop::set_page_theme(std::string_view theme) {
  if (!window || !web_view) return;
  gtk_theme = std::string(theme);
  if (settled) follow_gtk_theme();
  const std::string_view colour =
      page_is_dark(theme, system_prefers_dark()) ? kPageDarkBackground : kPageLightBackground;
  const std::string text(colour);
  GdkRGBA rgba{};
  if (!gdk_rgba_parse(&rgba, text.c_str())) return;
  webkit_web_view_set_background_color(web_view, &rgba);
  // The window itself too: it shows for an instant before the view does.
  static GtkCssProvider* provider = nullptr;
  if (!provider) {
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  const std::string css = "window { background-color: " + text + "; }";
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
}

void Desktop::follow_gtk_theme() {
  GtkSettings* gtk = gtk_settings_get_default();
  if (!gtk) return;
  // A fixed theme is set for this program only; following the system gives
  // the setting back to the desktop (its own changes then reach us again).
  // Each change reloads GTK's theme, so one that changes nothing is not made.
  if (gtk_theme == "dark" || gtk_theme == "light") {
    g_object_set(gtk, "gtk-application-prefer-dark-theme", gboolean(gtk_theme == "dark"), nullptr);
    gtk_variant_fixed = true;
  } else if (gtk_variant_fixed) {
    gtk_settings_reset_property(gtk, "gtk-application-prefer-dark-theme");
    gtk_variant_fixed = false;
  }
}

void Desktop::on_first_screen() {
  if (first_screen) return;
  first_screen = true;
  if (show_wanted) show_main_window();
  // Not while the shown window is first painted.
  g_timeout_add_seconds(
      kSettleSeconds,
      +[](gpointer self) -> gboolean {
        static_cast<Desktop*>(self)->settle();
        return G_SOURCE_REMOVE;
      },
      this);
}

void Desktop::settle() {
  settled = true;
  follow_gtk_theme();
  register_link_scheme();
}

void Desktop::serve_scheme(WebKitURISchemeRequest* request) {
  const Served served = serve_page(context, webkit_uri_scheme_request_get_uri(request));
  GBytes* bytes = g_bytes_new(served.body.data(), served.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(served.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(served.status),
                                        served.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(
      response, served.content_type.empty() ? "text/plain" : served.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : served.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean Desktop::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A frame inside our page would reach the bridge as the page itself
    // does (a message names no frame): only the top document is loaded.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(
            WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  const guint mods = webkit_navigation_action_get_modifiers(action);
  const bool primary = webkit_navigation_action_get_mouse_button(action) == 1 &&
                       !(mods & (GDK_MOD1_MASK | GDK_META_MASK));
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                          (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  const bool link =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  switch (navigation_verdict(target, primary && new_window && link)) {
    case Navigation::Load:
      // Our own documents load in the one window, never in a new one.
      if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
      } else {
        webkit_policy_decision_use(decision);
      }
      return TRUE;
    case Navigation::OpenOutside:
      // Its outcome is not the page's to hear: the link was the user's own click.
      (void)platform::launch_uri(target);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case Navigation::Refuse:
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean Desktop::on_message_cb(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<Desktop*>(self)->on_message(value, reply);
  return TRUE;
}

void Desktop::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  // Only the page of our own scheme may call the native side.
  const char* uri = webkit_web_view_get_uri(web_view);
  if (!uri || !is_own_page(uri) || !jsc_value_is_string(value))
    return send_reply(pending, bridge_reply(false, "refused"));
  char* raw = jsc_value_to_string(value);
  auto message = parse_bridge_message(raw ? std::string_view(raw) : std::string_view());
  g_free(raw);
  if (!message) return send_reply(pending, bridge_reply(false, message.error()));

  if (auto* invoke = std::get_if<InvokeMessage>(&*message))
    return dispatcher.invoke_handler(
        std::move(*invoke), [pending](const std::string& reply) { send_reply(pending, reply); });
  if (auto* drop = std::get_if<DropMessage>(&*message)) {
    dispatcher.drop(drop->id);
    return send_reply(pending, bridge_reply(true, nullptr));
  }
  if (auto* notify = std::get_if<NotifyMessage>(&*message)) {
    if (!context.grant.notifications) return send_reply(pending, bridge_reply(false, "refused"));
    show_notification(notify->title, notify->body);
    return send_reply(pending, bridge_reply(true, nullptr));
  }
  if (std::holds_alternative<PermissionMessage>(*message))
    return send_reply(pending, bridge_reply(true, context.grant.notifications));
  const auto& open = std::get<OpenUrlMessage>(*message);
  if (!context.grant.opener || !openable_outside(open.url))
    return send_reply(pending, bridge_reply(false, "refused"));
  if (auto opened = platform::launch_uri(open.url); !opened)
    return send_reply(pending, bridge_reply(false, opened.error()));
  send_reply(pending, bridge_reply(true, nullptr));
}

void Desktop::emit(std::string_view event, const json::Value& payload) {
  post_to_main_loop([this, script = emit_script(event, payload)] {
    if (web_view)
      webkit_web_view_evaluate_javascript(web_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
  });
}

void Desktop::show_main_window() {
  if (!window) return;
  if (!first_screen) {
    show_wanted = true;
    return;
  }
  gtk_widget_show(window);
  gtk_window_deiconify(GTK_WINDOW(window));
  gtk_window_present(GTK_WINDOW(window));
}

void Desktop::hide_main_window() {
  if (!window) return;
  // Hidden, the window comes back only through the tray icon; where no
  // host shows it (stock GNOME), it is minimised and stays in the taskbar.
  if (tray_host.load()) {
    gtk_widget_hide(window);
  } else {
    gtk_window_iconify(GTK_WINDOW(window));
  }
}

void Desktop::notify(const std::string& title, const std::string& body) {
  post_to_main_loop([title, body] { show_notification(title, body); });
}

void Desktop::show_window() {
  post_to_main_loop([this] { show_main_window(); });
}

void Desktop::hide_window() {
  post_to_main_loop([this] { hide_main_window(); });
}

void Desktop::set_theme(const std::string& theme) {
  post_to_main_loop([this, theme] { set_page_theme(theme); });
}

}  // namespace orvel::shell
