#pragma once
// The page's command calls: matched by name, one task per call on the worker
// pool, the answer handed back on the main loop. The thread that delivers
// calls never waits for a body.
#include <functional>
#include <memory>
#include <string>

#include "app/shell/commands.hpp"
#include "app/shell/links.hpp"
#include "app/shell/ports.hpp"
#include "app/shell/task_pool.hpp"
#include "core/json/value.hpp"

namespace orvel::shell {

// The shell-side state handed to commands. The tray's pause item is reached
// through ShellActions::set_pause_text.
struct App {
  std::shared_ptr<ServicePort> service;  // none when no service is linked in
};

struct Call {
  std::string name;
  json::Value args;
  std::function<void(const Answer&)> reply;  // called once, on the main loop
};

// Runs a function on the main loop.
using MainPoster = std::function<void(std::function<void()>)>;

class Dispatcher {
 public:
  Dispatcher(App& app, Links& links, ShellActions& actions, CommandBodies* bodies, MainPoster post,
             TaskPool& pool, UpdatePort* updates = nullptr)
      : app_(app),
        links_(links),
        actions_(actions),
        bodies_(bodies),
        updates_(updates),
        post_(std::move(post)),
        pool_(pool) {}

  // True when the name is a command: its task will reply. False: the call
  // is dropped unanswered and the caller rejects it with not_found_text.
  bool invoke_handler(Call call);

  // One command's task: arguments read, body run, `done` called once (on
  // the worker, or on the page commands' own thread).
  void run(std::size_t index, const json::Value& args, std::function<void(Answer)> done);
  // The same, waiting for the answer. For tests.
  Answer run(std::size_t index, const json::Value& args);

 private:
  Answer run_shell(ShellCommand command, const json::Value& args);
  Answer run_update(ShellCommand command, ArgReader& read);

  App& app_;
  Links& links_;
  ShellActions& actions_;
  CommandBodies* bodies_;
  UpdatePort* updates_;
  MainPoster post_;
  TaskPool& pool_;
};

// The answer of tray_info for a value of XDG_CURRENT_DESKTOP.
json::Value tray_info(bool visible, std::string_view current_desktop);

}  // namespace orvel::shell
