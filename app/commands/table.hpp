#pragma once
// The page commands, in the order they are declared.
#include <vector>

#include "app/commands/frame.hpp"

namespace orvel::commands {

std::vector<Command> command_table();

}  // namespace orvel::commands
