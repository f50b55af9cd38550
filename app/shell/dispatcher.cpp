#include "app/shell/dispatcher.hpp"

#include <iterator>
#include <utility>

namespace orvel::shell {

using commands::Answer;

namespace {

std::vector<commands::Command> with_shell_rows(std::vector<commands::Command> rows,
                                               ShellState state) {
  auto own = shell_commands(state);
  rows.insert(rows.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  return rows;
}

}  // namespace

Dispatcher::Dispatcher(ShellState state, std::vector<commands::Command> rows,
                       commands::Runner& runner, MainPoster post)
    : table_(with_shell_rows(std::move(rows), state)), runner_(runner), post_(std::move(post)) {}

void Dispatcher::invoke_handler(InvokeMessage message,
                                std::function<void(const std::string&)> send) {
  const commands::Command* row = table_.find(message.name);
  if (!row) return send(bridge_reply(Answer::refusal(commands::not_found_text(message.name))));
  // Whatever a body does, and on whichever thread it answers, the page
  // hears its one answer on the main loop.
  runner_.start(*row, std::move(message.args),
                [post = post_, send = std::move(send)](Answer answer) {
                  post([send, answer = std::move(answer)] { send(bridge_reply(answer)); });
                });
}

}  // namespace orvel::shell
