/*
 * Reads the name into a zeroed buffer one byte longer than the length passed, so even an
 * unterminated result ends in a zero.
 */
#include "platform/host_name.hpp"

#include <limits.h>
#include <unistd.h>

#include <cstring>

namespace orvel::platform {

std::optional<std::string> host_name() {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return std::nullopt;
  return std::string(buffer, ::strnlen(buffer, sizeof buffer - 1));
}

}  // namespace orvel::platform
