#pragma once
// The page commands' side of the one table: the rows of the families, the
// service their bodies work with and the blocking pool the bodies run on.
// The shell adds its own rows to the same table and starts every call it
// matches through start(); the tests call by name through call().
#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

#include "app/commands/answer.hpp"
#include "app/commands/blocking_pool.hpp"
#include "app/commands/command.hpp"
#include "service/service.hpp"

namespace orvel::commands {

class App {
 public:
  // `service` may be none until attach(); the families' calls are refused
  // until then. `rows` are the families' rows (command_table()).
  App(std::shared_ptr<service::Service> service, std::vector<Command> rows, PoolOptions pool = {});
  explicit App(std::shared_ptr<service::Service> service);
  ~App();  // stop()
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The service the shell starts once the table exists; set before the
  // shell delivers any call, never changed after.
  void attach(std::shared_ptr<service::Service> service) { service_ = std::move(service); }

  const std::shared_ptr<service::Service>& service() const { return service_; }
  BlockingPool& pool() { return pool_; }
  Table& table() { return table_; }
  const Table& table() const { return table_; }

  // Runs one call of the command `name`; a name the table lacks is refused.
  void call(std::string_view name, Payload args, Reply reply);

  // Runs a call of one of the table's rows: the shell's own in this thread,
  // the families' bodies on the blocking pool. `reply` is called exactly
  // once: here, at once, for a refused call, else with the body's answer on
  // the thread that ran it. Never blocks on a blocking body.
  void start(const Command& row, Payload args, Reply reply);

  // Calls from now on, and bodies still queued, answer "stopped"; bodies
  // that started run to their end first.
  void stop();

 private:
  std::shared_ptr<service::Service> service_;
  Table table_;
  BlockingPool pool_;
  std::atomic<bool> stopped_{false};
};

}  // namespace orvel::commands
