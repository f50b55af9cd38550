#include "app/shell/dispatcher.hpp"

#include <future>
#include <memory>

namespace orvel::shell {

using commands::Answer;

Dispatcher::Dispatcher(App& app, Links& links, ShellActions& actions, CommandBodies& bodies,
                       MainPoster post, UpdatePort* updates)
    : bodies_(bodies), post_(std::move(post)) {
  bodies_.table().add(shell_commands({app, links, actions, updates}));
}

bool Dispatcher::invoke_handler(Call call) {
  const commands::Command* row = bodies_.table().find(call.name);
  if (!row) return false;
  start(*row, std::move(call));
  return true;
}

void Dispatcher::invoke(InvokeMessage message, std::function<void(const std::string&)> send) {
  const commands::Command* row = bodies_.table().find(message.name);
  if (!row) return send(bridge_reply(Answer::refusal(commands::not_found_text(message.name))));
  start(*row, {std::move(message.name), std::move(message.args),
               [send = std::move(send)](const Answer& answer) { send(bridge_reply(answer)); }});
}

void Dispatcher::start(const commands::Command& row, Call call) {
  // Whatever a body does, the page hears its one answer on the main loop.
  bodies_.start(row, commands::Payload{std::move(call.args)},
                [post = post_, reply = std::move(call.reply)](Answer answer) {
                  post([reply, answer = std::move(answer)] { reply(answer); });
                });
}

Answer Dispatcher::run(std::string_view name, const json::Value& args) {
  const commands::Command* row = bodies_.table().find(name);
  if (!row) return Answer::refusal(commands::not_found_text(name));
  auto answered = std::make_shared<std::promise<Answer>>();
  auto answer = answered->get_future();
  bodies_.start(*row, commands::Payload{args},
                [answered](Answer a) { answered->set_value(std::move(a)); });
  return answer.get();
}

}  // namespace orvel::shell
