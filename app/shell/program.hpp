#pragma once
// The program's entry: single instance, configuration, the window with the
// page, the tray, and the desktop event loop.
#include <span>
#include <string>
#include <vector>

#include "app/commands/command.hpp"
#include "app/shell/page_table.hpp"
#include "app/shell/ports.hpp"

namespace orvel::shell {

// What a build plugs into the shell: its embedded tables, the page
// commands' rows with the runner of every call, and, when linked, the
// service and the updater.
struct ProgramParts {
  const PageTable* pages = nullptr;
  const PageTable* icons = nullptr;
  ServiceStarter start_service;         // empty: no service in this build
  std::vector<commands::Command> rows;  // the page commands'; the shell adds its own
  commands::Runner* runner = nullptr;   // required: runs every call of the table
  UpdatePort* updates = nullptr;        // null: save_text and the update commands answer "stopped"
  UpdateWatchStarter start_update_watch;  // empty: no update watch
};

// main(): returns only on a start-up failure; every other end goes through
// platform::end_process.
int run_program(int argc, char** argv, const ProgramParts& parts);

// True when any element, the program's path included, is exactly "--hidden".
bool hidden_flag(std::span<const std::string> args);

// The native texts' language: the first preferred language begins with "pt".
bool is_portuguese();

}  // namespace orvel::shell
