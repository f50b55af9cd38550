#pragma once
// The shell-side state the page commands run with: the service handle, the
// command table and the blocking pool their bodies run on. The shell's
// bridge and the tests call a command the same way, through call().
#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

#include "app/commands/answer.hpp"
#include "app/commands/blocking_pool.hpp"
#include "app/commands/frame.hpp"
#include "service/service.hpp"

namespace orvel::commands {

class App {
 public:
  // `service` may be none only before the shell has set it up; every call
  // is then refused. `table` is the command table (command_table()).
  App(std::shared_ptr<service::Service> service, std::vector<Command> table, PoolOptions pool = {});
  explicit App(std::shared_ptr<service::Service> service);
  ~App();  // stop()
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::shared_ptr<service::Service>& service() const { return service_; }
  BlockingPool& pool() { return pool_; }

  // Whether `name` is one of the table's commands.
  bool handles(std::string_view name) const;

  // Runs one call: the command `name` with the JSON argument object `args`.
  // `answer` is called exactly once: here, at once, for a refused call, or
  // later on a pool thread with the body's answer. Never blocks on a body.
  void call(std::string_view name, std::string_view args, AnswerFn answer);

  // Calls from now on, and bodies still queued, answer "stopped"; bodies
  // that started run to their end first.
  void stop();

 private:
  const Command* find(std::string_view name) const;

  std::shared_ptr<service::Service> service_;
  std::vector<Command> table_;
  BlockingPool pool_;
  std::atomic<bool> stopped_{false};
};

}  // namespace orvel::commands
