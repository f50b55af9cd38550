#pragma once
// Reading the process environment, and the variables the program sets for
// itself and its helper processes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

// The variable's value; none when it is unset.
std::optional<std::string> env(std::string_view name);

// Sets the variable for this process and the helper processes it starts,
// unless it is set already: a value the user gave stands. True when it was
// set here. Only before any thread starts, as the environment cannot be
// changed safely while another thread reads it.
bool set_own_env(std::string_view name, std::string_view value);

// The variables set_own_env set: programs opened for the user (a browser, a
// file manager) start without them.
const std::vector<std::string>& own_env_names();

}  // namespace orvel::platform
