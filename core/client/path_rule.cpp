#include "core/client/path_rule.hpp"

namespace orvel::client {

bool is_safe_relative_path(std::string_view path) {
  if (path.empty()) return false;
  // The bytes no component may hold, each looked for over the whole path
  // at once: a scan asks this of every file it walks.
  if (path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos ||
      path.find('\0') != std::string_view::npos)
    return false;
  for (;;) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace orvel::client
