#pragma once
// What the program plugs into the shell: the background service, saving a
// text and the updater, each behind the shell's seams. The page commands'
// runner needs none: the shell takes it as the frame's commands::Runner.
#include <memory>

#include "app/shell/ports.hpp"
#include "app/update/updater.hpp"
#include "service/service.hpp"

namespace orvel::wiring {

// The service behind the shell's ServicePort.
class ServiceHandle : public shell::ServicePort {
 public:
  explicit ServiceHandle(std::shared_ptr<service::Service> service)
      : service_(std::move(service)) {}
  const std::shared_ptr<service::Service>& service() const { return service_; }

  json::Value status() override;
  json::Value settings() override;
  bool paused() override;
  std::string close_action() override;
  void save_now() override;
  void stop() override;
  void set_paused(bool paused) override;
  void set_device_name(const std::string& name) override;
  void set_lang(const std::optional<std::string>& lang) override;
  void set_theme(const std::string& theme) override;
  void set_close_action(const std::string& action) override;

 private:
  std::shared_ptr<service::Service> service_;
};

// The service's status callback as the shell's sink: the JSON snapshot.
class StatusToShell : public service::StatusSink {
 public:
  explicit StatusToShell(shell::StatusSink sink) : sink_(std::move(sink)) {}
  void call(const service::Status& status) override;

 private:
  shell::StatusSink sink_;
};

// save_text and the update commands.
class Updates : public shell::UpdatePort {
 public:
  explicit Updates(update::UpdaterConfig config) : config_(std::move(config)) {}
  std::expected<std::string, service::UiError> save_text(const std::string& name,
                                                         const std::string& content) override;
  std::expected<json::Value, service::UiError> update_check() override;
  std::expected<json::Value, service::UiError> update_install(
      const std::function<void()>& stop_service, const Restart& restart) override;

 private:
  update::UpdaterConfig config_;
};

// Starts the watch thread "updates" announcing through the shell.
std::expected<void, std::string> start_update_watch(const update::UpdaterConfig& config,
                                                    shell::ShellActions& shell);

}  // namespace orvel::wiring
