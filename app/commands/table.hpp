#pragma once
// The rows of the account, backup, profile, screenshot and market commands,
// in the order they are declared.
#include <vector>

#include "app/commands/command.hpp"

namespace orvel::commands {

std::vector<Command> command_table();

}  // namespace orvel::commands
