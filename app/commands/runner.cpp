#include "app/commands/runner.hpp"

#include "core/api/call_cancel.hpp"
#include "core/api/http_agent.hpp"
#include "service/work_message.hpp"

namespace orvel::commands {

PooledRunner::PooledRunner(std::shared_ptr<service::Service> service, ExecutorOptions executor)
    : service_(std::move(service)), local_(executor), server_(executor) {}

PooledRunner::~PooledRunner() { stop(); }

Drop PooledRunner::start(const Command& row, Payload args, Reply reply) {
  // The call's one guard: the body, the line or the pool answers through it.
  auto call = std::make_shared<AnswerOnce>(std::move(reply));
  auto cancel = std::make_shared<api::CallCancel>();
  Executor::Job job;
  // The call holds its own reference of the service for as long as it runs.
  job.run = [&row, args = std::move(args), call, service = service_, cancel]() mutable {
    api::CancelScope scope(cancel);
    // Its requests take the page calls' connections, never the work line's.
    api::PageCallConnections connections;
    run_here(row, std::move(args), call, service);
  };
  job.abandon = [call] { call->give(Answer::failure(service::stopped_error())); };
  Executor& lane = row.lane == Lane::Server ? server_ : local_;
  switch (lane.submit(std::move(job))) {
    case Executor::Submitted::Taken:
      break;
    case Executor::Submitted::Busy:
      call->give(Answer::failure({"busy", ""}));
      break;
    case Executor::Submitted::Stopped:
      call->give(Answer::failure(service::stopped_error()));
      break;
  }
  return [cancel] { cancel->cancel(); };
}

void PooledRunner::stop() {
  local_.stop();
  server_.stop();
}

}  // namespace orvel::commands
