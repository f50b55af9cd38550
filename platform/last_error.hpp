#pragma once

#include <cerrno>
#include <system_error>

namespace orvel::platform {

// The failed system call's errno as an error code, read at once, before
// anything else can change it.
inline std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace orvel::platform
