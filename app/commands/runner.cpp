#include "app/commands/runner.hpp"

#include <string>

#include "core/api/api_error.hpp"
#include "core/api/call_cancel.hpp"
#include "core/api/http_agent.hpp"
#include "service/work_message.hpp"

namespace orvel::commands {

PooledRunner::PooledRunner(std::shared_ptr<service::Service> service, ExecutorOptions executor)
    : service_(std::move(service)), local_(executor), server_(executor) {}

PooledRunner::~PooledRunner() { stop(); }

namespace {

Answer given_up() {
  return Answer::failure(
      service::api_error_to_ui(api::ApiError::network(std::string(api::kCallGivenUp))));
}

}  // namespace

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
  Executor::Ticket ticket = 0;
  switch (lane.submit(std::move(job), &ticket)) {
    case Executor::Submitted::Taken:
      break;
    case Executor::Submitted::Busy:
      call->give(Answer::failure({"busy", ""}));
      break;
    case Executor::Submitted::Stopped:
      call->give(Answer::failure(service::stopped_error()));
      break;
  }
  // Weak: a call that goes unanswered must still answer "stopped" as its
  // last holder lets go of it, and the dispatcher holds this until then.
  std::weak_ptr<AnswerOnce> answer = call;
  const bool line_answers = row.course == Course::WorkLine;
  return [&lane, ticket, answer, line_answers, cancel] {
    auto call = answer.lock();
    // Still queued: it leaves its place and runs no body.
    if (lane.withdraw(ticket)) {
      if (call) call->give(given_up());
      return;
    }
    // Under way: it ends as given up, however far it got, before its
    // requests stop, so no failure of theirs answers in its place. A
    // request handed to the work line runs still; the line answers it.
    if (call && !line_answers) call->give(given_up());
    cancel->cancel();
  };
}

void PooledRunner::stop() {
  local_.stop();
  server_.stop();
}

}  // namespace orvel::commands
