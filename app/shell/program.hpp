#pragma once
// The program's entry: single instance, configuration, the window with the
// page, the tray, and the desktop event loop.
#include <span>
#include <string>

#include "app/shell/page_table.hpp"
#include "app/shell/ports.hpp"

namespace orvel::shell {

// What a build plugs into the shell: its embedded tables, the command table
// with the executor that runs its calls, and, when linked, the service and
// the updater.
struct ProgramParts {
  const PageTable* pages = nullptr;
  const PageTable* icons = nullptr;
  ServiceStarter start_service;     // empty: no service in this build
  CommandBodies* bodies = nullptr;  // required: the table and the executor
  UpdatePort* updates = nullptr;    // null: save_text and the update commands answer "stopped"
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
