#pragma once
// The program's runner and dispatcher over a service and a table, as the
// shell builds them, with the shell-side state their rows work with: the
// page commands' fixtures call through it by the bridge's one entry.
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/commands/runner.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/wiring.hpp"
#include "service/service.hpp"
#include "tests/fixtures/no_desktop.hpp"
#include "tests/fixtures/page_call.hpp"

namespace orvel::commands::testing {

class PageCalls {
 protected:
  // A runner and a dispatcher afresh, over `service` and `rows`; those of
  // an earlier start end first.
  void open_calls(std::shared_ptr<service::Service> service, std::vector<Command> rows,
                  ExecutorOptions options = {}) {
    close_calls();
    shell_app.service = std::make_shared<wiring::ServiceHandle>(service);
    runner = std::make_unique<PooledRunner>(std::move(service), options);
    dispatcher = std::make_unique<shell::Dispatcher>(
        shell::ShellState{shell_app, links, desktop, nullptr}, std::move(rows), *runner,
        [](std::function<void()> work) { work(); });
  }
  // The runner's calls end before the table goes.
  void close_calls() {
    if (runner) runner->stop();
    dispatcher.reset();
    runner.reset();
  }

  Answer call(std::string_view name, std::string_view args = "{}") {
    return fixtures::page_call(*dispatcher, name, args);
  }

  shell::App shell_app;
  shell::Links links;
  fixtures::NoDesktop desktop;
  std::unique_ptr<PooledRunner> runner;
  std::unique_ptr<shell::Dispatcher> dispatcher;
};

}  // namespace orvel::commands::testing
