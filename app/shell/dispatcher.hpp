#pragma once
// The page's command calls: matched by name in the one command table, one
// task per call on the worker pool, the answer handed back on the main
// loop. The thread that delivers calls never waits for a body.
#include <functional>
#include <memory>
#include <string>

#include "app/commands/command.hpp"
#include "app/shell/bridge_message.hpp"
#include "app/shell/commands.hpp"
#include "app/shell/links.hpp"
#include "app/shell/ports.hpp"
#include "app/shell/task_pool.hpp"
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
  // Adds the shell's own rows to the table of `bodies`; without one (a
  // build with no page commands) the table holds the shell's rows alone.
  Dispatcher(App& app, Links& links, ShellActions& actions, CommandBodies* bodies, MainPoster post,
             TaskPool& pool, UpdatePort* updates = nullptr);

  // True when the name is a command: its task will reply. False: the call
  // is dropped unanswered and the caller rejects it with not_found_text.
  bool invoke_handler(Call call);

  // One bridge message of the kind "invoke": `send` gets the reply text
  // once, on the main loop, an unknown name's refusal at once.
  void invoke(InvokeMessage message, std::function<void(const std::string&)> send);

  // One command's task: arguments read, body run, `reply` called once (in
  // this thread for the shell's own, else where the body ran).
  void run(const commands::Command& row, commands::Payload args, commands::Reply reply);
  // The same by name, waiting for the answer. For tests.
  commands::Answer run(std::string_view name, const json::Value& args);

  const commands::Table& table() const { return bodies_->table(); }

 private:
  // The table when no page commands are plugged in.
  class OwnRows : public CommandBodies {
   public:
    commands::Table& table() override { return table_; }
    void start(const commands::Command& row, commands::Payload args,
               commands::Reply reply) override {
      commands::run_here(row, std::move(args), std::move(reply));
    }

   private:
    commands::Table table_;
  };

  OwnRows own_;
  CommandBodies* bodies_;
  MainPoster post_;
  TaskPool& pool_;
};

}  // namespace orvel::shell
