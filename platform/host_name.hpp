#pragma once
// The computer's name as the system knows it.
#include <optional>
#include <string>

namespace orvel::platform {

// gethostname(2), raw bytes (not necessarily UTF-8); none when the call fails.
std::optional<std::string> host_name();

}  // namespace orvel::platform
