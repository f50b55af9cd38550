#include "app/shell/dispatcher.hpp"

#include <exception>
#include <future>
#include <memory>

namespace orvel::shell {

using commands::Answer;

Dispatcher::Dispatcher(App& app, Links& links, ShellActions& actions, CommandBodies* bodies,
                       MainPoster post, TaskPool& pool, UpdatePort* updates)
    : bodies_(bodies ? bodies : &own_), post_(std::move(post)), pool_(pool) {
  bodies_->table().add(shell_commands({app, links, actions, updates}));
}

bool Dispatcher::invoke_handler(Call call) {
  const commands::Command* row = bodies_->table().find(call.name);
  if (!row) return false;
  pool_.spawn([this, row, call = std::move(call)]() mutable {
    // Whatever a body does, the page hears one answer, on the main loop.
    run(*row, commands::Payload{std::move(call.args)},
        [post = post_, reply = std::move(call.reply)](Answer answer) {
          post([reply, answer = std::move(answer)] { reply(answer); });
        });
  });
  return true;
}

void Dispatcher::invoke(InvokeMessage message, std::function<void(const std::string&)> send) {
  if (!bodies_->table().find(message.name))
    return send(bridge_reply(Answer::refusal(commands::not_found_text(message.name))));
  invoke_handler({std::move(message.name), std::move(message.args),
                  [send = std::move(send)](const Answer& answer) { send(bridge_reply(answer)); }});
}

void Dispatcher::run(const commands::Command& row, commands::Payload args, commands::Reply reply) {
  auto once = std::make_shared<commands::AnswerOnce>(std::move(reply));
  auto give = [once](Answer answer) { once->give(std::move(answer)); };
  try {
    if (commands::runs_blocking(row.course)) {
      bodies_->start(row, std::move(args), give);
    } else {
      commands::run_here(row, std::move(args), give);
    }
  } catch (const std::exception& e) {
    once->give(Answer::failure({"local", e.what()}));
  } catch (...) {
    once->give(Answer::failure({"local", "unknown failure"}));
  }
}

Answer Dispatcher::run(std::string_view name, const json::Value& args) {
  const commands::Command* row = bodies_->table().find(name);
  if (!row) return Answer::refusal(commands::not_found_text(name));
  auto answered = std::make_shared<std::promise<Answer>>();
  auto answer = answered->get_future();
  run(*row, commands::Payload{args}, [answered](Answer a) { answered->set_value(std::move(a)); });
  return answer.get();
}

}  // namespace orvel::shell
