/*
 * Looks a command up by name and queues it on the executor, where its arguments are read and its
 * body runs. One shared guard links the running job, its abandonment and a refused submission, so
 * whichever comes first supplies the answer.
 */
#include "app/commands/app.hpp"

#include "app/commands/table.hpp"

namespace orvel::commands {

App::App(std::shared_ptr<service::Service> service, std::vector<Command> rows,
         ExecutorOptions executor)
    : service_(std::move(service)), table_(std::move(rows)), executor_(executor) {}

App::App(std::shared_ptr<service::Service> service) : App(std::move(service), command_table()) {}

// Jobs refer to rows inside table_, so the executor has to stop while the table still exists.
App::~App() { stop(); }

void App::call(std::string_view name, Payload args, Reply reply) {
  const Command* row = table_.find(name);
  if (!row) return reply(Answer::refusal(not_found_text(name)));
  start(*row, std::move(args), std::move(reply));
}

void App::start(const Command& row, Payload args, Reply reply) {
  auto once = std::make_shared<AnswerOnce>(std::move(reply));
  Executor::Job job;
  // The call holds its own reference of the service for as long as it runs.
  job.run = [&row, args = std::move(args), once, service = service_]() mutable {
    run_here(
        row, std::move(args), [once](Answer a) { once->give(std::move(a)); }, service);
  };
  job.abandon = [once] { once->give(Answer::failure({"stopped", ""})); };
  // The local `once` outlives the moved job, so a refused submission can still be answered.
  if (!executor_.submit(std::move(job))) once->give(Answer::failure({"stopped", ""}));
}

void App::stop() { executor_.stop(); }

}  // namespace orvel::commands
