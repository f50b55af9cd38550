#pragma once
// Reading the process environment.
#include <optional>
#include <string>
#include <string_view>

namespace orvel::platform {

// The variable's value; none when it is unset.
std::optional<std::string> env(std::string_view name);

}  // namespace orvel::platform
