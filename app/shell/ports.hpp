#pragma once
// The seams between the shell and what it sits on: the background service
// and the updater plug in here (the page commands' runner is the frame's,
// app/commands/command.hpp). Without the service, the shell's commands that
// need it answer "stopped".
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "service/ui_error.hpp"

namespace orvel::shell {

// What the shell asks of the background service. Every call returns without
// waiting for the work line.
class ServicePort {
 public:
  virtual ~ServicePort() = default;
  virtual json::Value status() = 0;    // the status snapshot, as the event "status" carries it
  virtual json::Value settings() = 0;  // the settings record, all eight keys
  virtual bool paused() = 0;
  virtual std::string close_action() = 0;
  virtual void save_now() = 0;
  virtual void stop() = 0;  // posts Stop to the work line
  virtual void set_paused(bool paused) = 0;
  virtual void set_device_name(const std::string& name) = 0;
  virtual void set_lang(const std::optional<std::string>& lang) = 0;
  virtual void set_theme(const std::string& theme) = 0;
  virtual void set_close_action(const std::string& action) = 0;
};

// The service's status callback: emits the event "status" with the snapshot.
using StatusSink = std::function<void(const json::Value& status)>;

// Starts the service for the data folder (credential store on, work line on).
// None when no service is linked into this build.
using ServiceStarter = std::function<std::shared_ptr<ServicePort>(
    const std::filesystem::path& data_dir, StatusSink sink)>;

// The bodies of save_text and the update commands. They block (disk,
// network), so they run on a worker thread, never on the main thread.
class UpdatePort {
 public:
  virtual ~UpdatePort() = default;
  // The written file's path.
  virtual std::expected<std::string, service::UiError> save_text(const std::string& name,
                                                                 const std::string& content) = 0;
  // The newer release, or null when there is nothing newer.
  virtual std::expected<json::Value, service::UiError> update_check() = 0;
  // Installs a newer release, then calls `stop_service` and `restart` with
  // the program to start in this one's place; null when nothing is newer.
  using Restart = std::function<void(const std::filesystem::path& program)>;
  virtual std::expected<json::Value, service::UiError> update_install(
      const std::function<void()>& stop_service, const Restart& restart) = 0;
};

// What the commands ask of the desktop side. Callable from any thread: the
// GTK implementation carries each request to the main loop.
class ShellActions {
 public:
  virtual ~ShellActions() = default;
  virtual void show_window() = 0;
  virtual void hide_window() = 0;
  // The tray follows `paused`: its pause item names the next action, and
  // its "Save now" is offered only while the backups run.
  virtual void set_pause_text(bool paused) = 0;
  virtual void emit(std::string_view event, const json::Value& payload) = 0;
  // Ends the process with `status` on the main loop, after flushing what
  // must be flushed; the caller has posted Stop to the work line first.
  virtual void exit(int status) = 0;
  // Ends the process on the main loop and starts `program` in its place
  // with this launch's arguments; the caller has posted Stop first.
  virtual void restart(const std::filesystem::path& program) = 0;
  virtual std::expected<void, std::string> set_autostart(bool on) = 0;
  virtual std::expected<bool, std::string> autostart_enabled() = 0;
  // A StatusNotifier host is on the session bus, so the tray icon is shown.
  virtual bool tray_visible() = 0;
  // A desktop notification with plain-text title and body; failures ignored.
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // The page's theme changed ("dark", "light", anything else the system's):
  // what the toolkit draws for the page, its select pop-ups, follows it. A
  // shell that draws nothing of its own has nothing to follow.
  virtual void set_theme(const std::string& theme) { (void)theme; }
};

// Starts the update watch over the shell; the failure's text is fatal.
using UpdateWatchStarter = std::function<std::expected<void, std::string>(ShellActions& shell)>;

}  // namespace orvel::shell
