#include "app/commands/app.hpp"

#include "app/commands/frame.hpp"
#include "app/commands/table.hpp"

namespace orvel::commands {

App::App(std::shared_ptr<service::Service> service, std::vector<Command> rows, PoolOptions pool)
    : service_(std::move(service)), table_(std::move(rows)), pool_(pool) {}

App::App(std::shared_ptr<service::Service> service) : App(std::move(service), command_table()) {}

App::~App() { stop(); }

void App::call(std::string_view name, Payload args, Reply reply) {
  const Command* row = table_.find(name);
  if (!row) return reply(Answer::refusal(not_found_text(name)));
  start(*row, std::move(args), std::move(reply));
}

void App::start(const Command& row, Payload args, Reply reply) {
  if (!runs_blocking(row.course)) return run_here(row, std::move(args), std::move(reply));
  auto once = std::make_shared<AnswerOnce>(std::move(reply));
  if (!service_) return once->give(Answer::refusal(state_refusal("state", row.name)));
  if (stopped_) return once->give(Answer::failure({"stopped", ""}));
  auto body = row.prepare(args, service_);
  if (!body) return once->give(Answer::refusal(std::move(body.error())));
  // The body holds its own reference of the service for as long as it runs.
  run_blocking(pool_, std::move(*body), [once](Result result) { once->give(std::move(result)); });
}

void App::stop() {
  stopped_ = true;
  pool_.stop();
}

}  // namespace orvel::commands
