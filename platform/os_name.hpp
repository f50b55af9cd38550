#pragma once
#include <string_view>

namespace orvel::platform {

// The platform's own name, as the program reports it to the server.
inline constexpr std::string_view kOsName = "linux";

}  // namespace orvel::platform
