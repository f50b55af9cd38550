/*
 * Reads variables into owned strings and keeps one process-wide list of the names set_own_env has
 * added.
 */
#include "platform/environment.hpp"

#include <cstdlib>

namespace orvel::platform {

namespace {

std::vector<std::string>& own_names() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

std::optional<std::string> env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

bool set_own_env(std::string_view name, std::string_view value) {
  const std::string n(name);
  if (std::getenv(n.c_str())) return false;
  if (::setenv(n.c_str(), std::string(value).c_str(), 0) != 0) return false;
  own_names().push_back(n);
  return true;
}

// Refers to the live list, so names added by later set_own_env calls show up in it too.
const std::vector<std::string>& own_env_names() { return own_names(); }

}  // namespace orvel::platform
