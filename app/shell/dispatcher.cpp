#include "app/shell/dispatcher.hpp"

#include <iterator>
#include <mutex>
#include <unordered_map>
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

// The calls the page numbered, each until it answers. A page loaded again
// numbers from the start: a number taken again names the newer call, and
// the older one, when it answers, leaves the newer one's entry alone.
struct Dispatcher::Numbered {
  struct Held {
    std::uint64_t serial = 0;
    commands::Drop drop;
  };
  std::mutex mutex;
  std::unordered_map<std::uint64_t, Held> calls;
  std::uint64_t serial = 0;

  std::uint64_t open(std::uint64_t id) {
    std::lock_guard lock(mutex);
    calls[id] = {++serial, nullptr};
    return serial;
  }
  // The call's drop, unless it answered already.
  void hold(std::uint64_t id, std::uint64_t serial, commands::Drop drop) {
    std::lock_guard lock(mutex);
    auto it = calls.find(id);
    if (it != calls.end() && it->second.serial == serial) it->second.drop = std::move(drop);
  }
  void close(std::uint64_t id, std::uint64_t serial) {
    std::lock_guard lock(mutex);
    auto it = calls.find(id);
    if (it != calls.end() && it->second.serial == serial) calls.erase(it);
  }
  commands::Drop take(std::uint64_t id) {
    std::lock_guard lock(mutex);
    auto it = calls.find(id);
    return it == calls.end() ? nullptr : std::exchange(it->second.drop, nullptr);
  }
};

Dispatcher::Dispatcher(ShellState state, std::vector<commands::Command> rows,
                       commands::Runner& runner, MainPoster post)
    : table_(with_shell_rows(std::move(rows), state)),
      runner_(runner),
      post_(std::move(post)),
      numbered_(std::make_shared<Numbered>()) {}

void Dispatcher::invoke_handler(InvokeMessage message,
                                std::function<void(const std::string&)> send) {
  const commands::Command* row = table_.find(message.name);
  if (!row) return send(bridge_reply(Answer::refusal(commands::not_found_text(message.name))));
  const std::optional<std::uint64_t> id = message.id;
  const std::uint64_t serial = id ? numbered_->open(*id) : 0;
  // Whatever a body does, and on whichever thread it answers, the page
  // hears its one answer on the main loop.
  commands::Drop drop = runner_.start(
      *row, std::move(message.args),
      [post = post_, send = std::move(send), numbered = numbered_, id, serial](Answer answer) {
        if (id) numbered->close(*id, serial);
        post([send, answer = std::move(answer)] { send(bridge_reply(answer)); });
      });
  if (id && drop) numbered_->hold(*id, serial, std::move(drop));
}

void Dispatcher::drop(std::uint64_t id) {
  // Run outside the lock: it stops a request, whose handlers take locks of
  // their own.
  if (commands::Drop drop = numbered_->take(id)) drop();
}

}  // namespace orvel::shell
