#pragma once
// The application's own commands: the shell's rows of the one command
// table, and the state they are handed.
#include <memory>
#include <string_view>
#include <vector>

#include "app/commands/command.hpp"
#include "app/shell/links.hpp"
#include "app/shell/ports.hpp"

namespace orvel::shell {

// The shell-side state handed to commands. The tray's pause item is reached
// through ShellActions::set_pause_text.
struct App {
  std::shared_ptr<ServicePort> service;  // none when no service is linked in
};

// What the shell's rows work with; each is read when a body runs.
struct ShellState {
  App& app;
  Links& links;
  ShellActions& actions;
  UpdatePort* updates;  // none: save_text and the update commands answer "stopped"
};

// The shell's rows of the one table; their bodies run where every call runs,
// on the runner's threads.
std::vector<commands::Command> shell_commands(ShellState state);

// The answer of tray_info for a value of XDG_CURRENT_DESKTOP.
json::Value tray_info(bool visible, std::string_view current_desktop);

}  // namespace orvel::shell
