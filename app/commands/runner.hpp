#pragma once
// The program's runner of the page's calls and the service the families'
// bodies work with. The dispatcher hands it each call it matched in the one
// table. Each lane (command.hpp) has an executor of its own: calls held by a
// server that does not answer fill only theirs.
#include <memory>

#include "app/commands/answer.hpp"
#include "app/commands/command.hpp"
#include "app/commands/executor.hpp"
#include "service/service.hpp"

namespace orvel::commands {

class PooledRunner final : public Runner {
 public:
  // `service` may be none until attach(); the families' calls are refused
  // until then. Each lane's executor takes `executor`.
  explicit PooledRunner(std::shared_ptr<service::Service> service, ExecutorOptions executor = {});
  ~PooledRunner() override;  // stop()
  PooledRunner(const PooledRunner&) = delete;
  PooledRunner& operator=(const PooledRunner&) = delete;

  // The service the shell starts once the table exists; set before the
  // shell delivers any call, never changed after.
  void attach(std::shared_ptr<service::Service> service) { service_ = std::move(service); }

  // Runs the call on its lane's executor: its arguments are read and its
  // body run there, by its course. `reply` is called exactly once: on the
  // thread that ran the call, on the work line's for a request the line
  // answers, or here, at once, with "busy" when the lane has no room for it
  // and "stopped" once it no longer takes calls. Never waits for a body.
  // The drop it answers gives the call up: one still queued leaves its
  // lane's queue at once and runs no body; one under way has its requests
  // to the sync server stopped (the one under way, and any later one). Either
  // way it answers at once as given up ("network", "a página desistiu da
  // chamada"), unless it answered already or handed its request to the work
  // line, which then answers it.
  Drop start(const Command& row, Payload args, Reply reply) override;

  // Calls from now on, and calls still queued, answer "stopped"; calls that
  // started run to their end first (a request already with the work line
  // is answered by the line).
  void stop();

  const Executor& executor(Lane lane) const { return lane == Lane::Server ? server_ : local_; }

 private:
  std::shared_ptr<service::Service> service_;
  Executor local_;
  Executor server_;
};

}  // namespace orvel::commands
