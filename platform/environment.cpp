#include "platform/environment.hpp"

#include <cstdlib>

namespace orvel::platform {

std::optional<std::string> env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace orvel::platform
