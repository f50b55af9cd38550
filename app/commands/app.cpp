#include "app/commands/app.hpp"

#include <string>

#include "app/commands/table.hpp"

namespace orvel::commands {

App::App(std::shared_ptr<service::Service> service, std::vector<Command> table, PoolOptions pool)
    : service_(std::move(service)), table_(std::move(table)), pool_(pool) {}

App::App(std::shared_ptr<service::Service> service) : App(std::move(service), command_table()) {}

App::~App() { stop(); }

const Command* App::find(std::string_view name) const {
  for (const auto& c : table_)
    if (c.name == name) return &c;
  return nullptr;
}

bool App::handles(std::string_view name) const { return find(name) != nullptr; }

void App::call(std::string_view name, std::string_view args, AnswerFn answer) {
  auto once = std::make_shared<AnswerOnce>(std::move(answer));
  const Command* command = find(name);
  if (!command) {
    once->give(refusal("Command " + std::string(name) + " not found"));
    return;
  }
  if (!service_) {
    once->give(
        refusal("state not managed for field `state` on command `" + std::string(name) + "`"));
    return;
  }
  if (stopped_) {
    once->give(std::unexpected(service::UiError{"stopped", ""}));
    return;
  }
  auto body = command->prepare(payload_of(args));
  if (!body) {
    once->give(refusal(body.error()));
    return;
  }
  // The body holds its own reference of the service for as long as it runs.
  run_blocking(
      pool_, [service = service_, body = std::move(*body)] { return body(*service); },
      [once](Result result) { once->give(result); });
}

void App::stop() {
  stopped_ = true;
  pool_.stop();
}

}  // namespace orvel::commands
