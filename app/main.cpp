// orvelbackup: the desktop program.
#include <memory>

#include "app/commands/runner.hpp"
#include "app/commands/table.hpp"
#include "app/shell/app_config.hpp"
#include "app/shell/page_table.hpp"
#include "app/shell/program.hpp"
#include "app/wiring.hpp"
#include "platform/environment.hpp"
#include "service/work_line.hpp"

int main(int argc, char** argv) {
  using namespace orvel;
  // They live as long as the process, which ends through _exit: never
  // destroyed while the work line or a command still uses them.
  auto* runner = new commands::PooledRunner(nullptr);
  auto* config = new update::UpdaterConfig();
  config->current_version = std::string(shell::kVersion);
  auto* updates = new wiring::Updates(*config);

  shell::ProgramParts parts;
  parts.pages = &shell::embedded_pages();
  parts.icons = &shell::embedded_icons();
  parts.rows = commands::command_table();
  parts.runner = runner;
  parts.updates = updates;
  parts.start_service = [runner](const std::filesystem::path& data_dir,
                                 shell::StatusSink sink) -> std::shared_ptr<shell::ServicePort> {
    service::ServiceOptions options;
    options.data_dir = data_dir;
    // A trial run against a local server (make run) keeps its token in its
    // own data folder, so it never replaces the user's entry in the
    // desktop's secret store.
    options.use_credential_store = !platform::env("ORVELBACKUP_NO_CREDENTIAL_STORE");
    auto started =
        service::start_service(options, std::make_shared<wiring::StatusToShell>(std::move(sink)));
    (void)service::start_work_line(started);
    runner->attach(started);
    return std::make_shared<wiring::ServiceHandle>(started);
  };
  parts.start_update_watch = [config](shell::ShellActions& shell) {
    return wiring::start_update_watch(*config, shell);
  };
  return shell::run_program(argc, argv, parts);
}
