#pragma once
// The desktop side of the shell, shared by its GTK modules: one instance for
// the process's life, touched only on the main thread unless a member says
// otherwise.
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/app_config.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/links.hpp"
#include "app/shell/ports.hpp"

namespace orvel::shell {

class Desktop : public ShellActions {
 public:
  Desktop(AppContext context, std::vector<commands::Command> rows, commands::Runner& runner,
          UpdatePort* updates, std::vector<std::string> launch_args);

  // The window with its web view, created invisible, loading the page.
  void create_window();
  // The tray icon and menu; false when they cannot be built.
  bool build_tray(bool paused);

  // Shows the window; before the page has drawn its first screen (or its
  // bound has passed) the showing waits for it, so no blank frame is shown.
  void show_main_window();
  void hide_main_window();
  // The page's theme as the desktop shows it: the window's background until
  // the page draws (the page's own), and GTK's dark variant, which the page's
  // select pop-ups (GTK menus) are drawn in. "dark" and "light" fix it; any
  // other word follows what the desktop prefers, as the page does. Setting
  // the variant reloads GTK's theme, tens of milliseconds of the main loop
  // that the page's start would wait for, so it follows only once settled.
  void set_page_theme(std::string_view theme);
  void handle_deep_link(std::string_view text);
  // The link scheme's handler for this user: its entry is written and the
  // desktop told (a process of its own), a little after the first screen,
  // which it must not hold up.
  void register_link_scheme();
  void on_second_instance(std::span<const std::string> args);
  void on_close_requested();
  void on_tray_menu(std::string_view id);
  // Posts Stop to the work line and ends the process with status 0.
  [[noreturn]] void end_program();

  // ShellActions: callable from any thread.
  void show_window() override;
  void hide_window() override;
  void set_pause_text(bool paused) override;
  void emit(std::string_view event, const json::Value& payload) override;
  void exit(int status) override;
  std::expected<void, std::string> set_autostart(bool on) override;
  std::expected<bool, std::string> autostart_enabled() override;
  bool tray_visible() override;
  void notify(const std::string& title, const std::string& body) override;
  void restart(const std::filesystem::path& program) override;
  void set_theme(const std::string& theme) override;

  AppContext context;
  App app;
  Links links;
  Dispatcher dispatcher;
  std::filesystem::path executable;      // what the desktop entries start
  std::vector<std::string> launch_args;  // as this process received them

  GtkWidget* window = nullptr;
  WebKitWebView* web_view = nullptr;
  DbusmenuMenuitem* pause_item = nullptr;  // the tray menu's pause item
  DbusmenuMenuitem* save_item = nullptr;   // its "Save now", offered while running
  // A StatusNotifier host shows our icon: hiding the window leaves a way
  // back. Followed on the main thread, read from any.
  std::atomic<bool> tray_host{false};

  bool first_screen = false;       // the page has drawn, or the bound has passed
  bool show_wanted = false;        // a show waits for the first screen
  bool settled = false;            // a while has passed since the first screen
  std::string gtk_theme;           // the page's theme, which GTK's variant follows once settled
  bool gtk_variant_fixed = false;  // the variant is this program's, not the desktop's

 private:
  void on_first_screen();
  // After the first screen: what it must not hold up.
  void settle();
  void follow_gtk_theme();
  void serve_scheme(WebKitURISchemeRequest* request);
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  static gboolean on_message_cb(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
};

}  // namespace orvel::shell
