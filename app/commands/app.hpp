#pragma once
// The page commands' side of the one table: the rows of the families, the
// service their bodies work with and the one executor every call runs on.
// The shell adds its own rows to the same table and starts every call it
// matches through start(); the tests call by name through call().
#include <memory>
#include <string_view>
#include <vector>

#include "app/commands/answer.hpp"
#include "app/commands/command.hpp"
#include "app/commands/executor.hpp"
#include "service/service.hpp"

namespace orvel::commands {

class App {
 public:
  // `service` may be none until attach(); the families' calls are refused
  // until then. `rows` are the families' rows (command_table()).
  App(std::shared_ptr<service::Service> service, std::vector<Command> rows,
      ExecutorOptions executor = {});
  explicit App(std::shared_ptr<service::Service> service);
  ~App();  // stop()
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The service the shell starts once the table exists; set before the
  // shell delivers any call, never changed after.
  void attach(std::shared_ptr<service::Service> service) { service_ = std::move(service); }

  const std::shared_ptr<service::Service>& service() const { return service_; }
  Table& table() { return table_; }
  const Table& table() const { return table_; }

  // Runs one call of the command `name`; a name the table lacks is refused.
  void call(std::string_view name, Payload args, Reply reply);

  // Runs a call of one of the table's rows on the executor: its arguments
  // are read and its body run there, by its course. `reply` is called
  // exactly once, on the thread that ran the call ("stopped" here, at once,
  // once the executor no longer takes calls). Never waits for a body.
  void start(const Command& row, Payload args, Reply reply);

  // Calls from now on, and calls still queued, answer "stopped"; calls that
  // started run to their end first.
  void stop();

 private:
  std::shared_ptr<service::Service> service_;
  Table table_;
  Executor executor_;
};

}  // namespace orvel::commands
