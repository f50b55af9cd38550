#pragma once
// The page's command calls: matched by name in the one command table, once,
// and handed with their row to the commands' executor, which reads the
// arguments and runs the body on a thread of its own; the answer is handed
// back on the main loop. The thread that delivers calls never waits for a
// body.
#include <functional>
#include <string>

#include "app/commands/command.hpp"
#include "app/shell/bridge_message.hpp"
#include "app/shell/commands.hpp"
#include "app/shell/links.hpp"
#include "app/shell/ports.hpp"
#include "core/json/value.hpp"

namespace orvel::shell {

struct Call {
  std::string name;
  json::Value args;
  std::function<void(const commands::Answer&)> reply;  // called once, on the main loop
};

// Runs a function on the main loop.
using MainPoster = std::function<void(std::function<void()>)>;

class Dispatcher {
 public:
  // Adds the shell's own rows to the table of `bodies`, which runs every
  // call of that table.
  Dispatcher(App& app, Links& links, ShellActions& actions, CommandBodies& bodies, MainPoster post,
             UpdatePort* updates = nullptr);

  // True when the name is a command: its call has been started and will
  // reply. False: the call is dropped unanswered and the caller rejects it
  // with not_found_text.
  bool invoke_handler(Call call);

  // One bridge message of the kind "invoke": `send` gets the reply text
  // once, on the main loop, an unknown name's refusal at once.
  void invoke(InvokeMessage message, std::function<void(const std::string&)> send);

  // A call by name, waiting for the answer, which is not carried to the
  // main loop. For tests.
  commands::Answer run(std::string_view name, const json::Value& args);

  const commands::Table& table() const { return bodies_.table(); }

 private:
  void start(const commands::Command& row, Call call);

  CommandBodies& bodies_;
  MainPoster post_;
};

}  // namespace orvel::shell
