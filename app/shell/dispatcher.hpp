#pragma once
// The page's command calls. The dispatcher builds the one table of every
// command the page can call, the page commands' rows (app/commands/table.cpp)
// with the shell's own (commands.cpp), matches each call's name in it once,
// on the main thread, and hands the call with its row to the runner, which
// reads the arguments and runs the body on a thread of its own. The answer
// comes back on the main loop; the main thread never waits for a body.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/command.hpp"
#include "app/shell/bridge_message.hpp"
#include "app/shell/commands.hpp"

namespace orvel::shell {

// Runs a function on the main loop.
using MainPoster = std::function<void(std::function<void()>)>;

class Dispatcher {
 public:
  // The table of `rows` and the shell's rows, which work with `state`; a
  // name taken twice stops the program here. `runner` runs every call of
  // it and outlives the dispatcher's calls; `post` carries each answer to
  // the main loop.
  Dispatcher(ShellState state, std::vector<commands::Command> rows, commands::Runner& runner,
             MainPoster post);

  // The one entry of a page call, a bridge message of the kind "invoke":
  // `send` gets the reply text once, on the main loop; an unknown name's
  // refusal comes at once, and nothing runs.
  void invoke_handler(InvokeMessage message, std::function<void(const std::string&)> send);

  // The page gave up its call `id` (one it numbered): its requests to the
  // server are given up, so it holds no thread for an answer nobody reads.
  // It still answers once. An id that names no running call is ignored.
  void drop(std::uint64_t id);

  const commands::Table& table() const { return table_; }

 private:
  struct Numbered;

  const commands::Table table_;
  commands::Runner& runner_;
  MainPoster post_;
  // Shared with the replies, which may come after the dispatcher is gone.
  std::shared_ptr<Numbered> numbered_;
};

}  // namespace orvel::shell
