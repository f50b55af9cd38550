/*
 * Connects the service, the updater and the shell by adapting each one's interface to what the
 * others expect. Service calls are forwarded with their results converted to JSON where needed,
 * updater failures become UiError values with a code, and update announcements are routed through
 * the shell. Apart from those conversions, decisions are left to the components behind it.
 */
#include "app/wiring.hpp"

#include "app/shell/program.hpp"
#include "app/update/install.hpp"
#include "app/update/save_text.hpp"
#include "app/update/update_commands.hpp"
#include "app/update/update_watch.hpp"
#include "service/settings.hpp"
#include "service/status.hpp"

namespace orvel::wiring {

// These methods dereference service_ directly, so it must refer to a service before the first
// call. Nothing is cached: each getter asks the service again.
json::Value ServiceHandle::status() { return service::status_to_value(service_->status()); }
json::Value ServiceHandle::settings() { return service::settings_value(service_->settings()); }
bool ServiceHandle::paused() { return service_->settings().paused; }
std::string ServiceHandle::close_action() { return service_->settings().close_action; }
void ServiceHandle::save_now() { service_->save_now(); }
void ServiceHandle::stop() { service_->stop(); }
void ServiceHandle::set_paused(bool paused) { service_->set_paused(paused); }
void ServiceHandle::set_device_name(const std::string& name) { service_->set_device_name(name); }
void ServiceHandle::set_lang(const std::optional<std::string>& lang) { service_->set_lang(lang); }
void ServiceHandle::set_theme(const std::string& theme) { service_->set_theme(theme); }
void ServiceHandle::set_close_action(const std::string& action) {
  service_->set_close_action(action);
}

// The sink receives the same JSON form that ServiceHandle::status returns, so both routes to the
// status agree.
void StatusToShell::call(const service::Status& status) { sink_(service::status_to_value(status)); }

std::expected<std::string, service::UiError> Updates::save_text(const std::string& name,
                                                                const std::string& content) {
  auto path = update::save_text(name, content);
  // Saving fails with the code "local", unlike the two update commands below, which use "update".
  if (!path) return std::unexpected(service::UiError{"local", path.error()});
  return *path;
}

std::expected<json::Value, service::UiError> Updates::update_check() {
  auto found = update::update_check(config_);
  if (!found) return std::unexpected(service::UiError{"update", found.error().text});
  return std::move(*found);
}

std::expected<json::Value, service::UiError> Updates::update_install(
    const std::function<void()>& stop_service, const Restart& restart) {
  // Capturing `restart` by reference works because the hooks are called only within
  // update_install, before this function returns. The AppImage path is looked up again there, as
  // the hook takes no argument.
  update::RestartHooks hooks{stop_service, [&restart] {
                               // Only a running AppImage gets this far.
                               if (auto appimage = update::running_appimage()) restart(*appimage);
                             }};
  auto done = update::update_install(config_, hooks);
  // A failure leaves both hooks uncalled, so the service has not been stopped when the error is
  // returned.
  if (!done) return std::unexpected(service::UiError{"update", done.error().text});
  return std::move(*done);
}

namespace {

// Announcements reach the page, the window and the desktop through the
// shell, which carries each to its main loop.
class AnnounceToShell : public update::AnnounceSink {
 public:
  explicit AnnounceToShell(shell::ShellActions& shell) : shell_(shell) {}
  void emit_update(const json::Value& info) override { shell_.emit("update", info); }
  void show_main_window() override { shell_.show_window(); }
  bool is_portuguese() override { return shell::is_portuguese(); }
  void notify(const std::string& title, const std::string& body) override {
    shell_.notify(title, body);
  }

 private:
  // Held by reference and used from the watch's thread, so the shell must outlive that thread.
  shell::ShellActions& shell_;
};

}  // namespace

std::expected<void, std::string> start_update_watch(const update::UpdaterConfig& config,
                                                    shell::ShellActions& shell) {
  // The thread keeps the shared sink alive after this function returns. Success means only that
  // the thread was started; later check failures are not reported here.
  auto started = update::spawn_updates_thread(config, std::make_shared<AnnounceToShell>(shell));
  if (!started) return std::unexpected(started.error().text);
  return {};
}

}  // namespace orvel::wiring
