/*
 * Filters link texts and keeps one pending path under a mutex, so put and take may run on
 * different threads.
 */
#include "app/shell/links.hpp"

#include "app/shell/app_config.hpp"
#include "app/shell/url.hpp"

namespace orvel::shell {

void Links::put(std::string path) {
  std::lock_guard lock(mutex_);
  pending_ = std::move(path);
}

std::optional<std::string> Links::take() {
  std::lock_guard lock(mutex_);
  auto out = std::move(pending_);
  // A moved-from optional still holds a value; without the reset the next take would return a
  // leftover string.
  pending_.reset();
  return out;
}

std::optional<std::string> link_path(std::string_view text) {
  if (text.size() > kMaxUrlBytes || !text.starts_with(kLinkPrefix)) return std::nullopt;
  std::string_view rest = text.substr(kLinkPrefix.size());
  for (char c : rest) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return std::nullopt;
  }
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  return std::string(rest);
}

std::optional<std::string> link_argument(std::span<const std::string> args) {
  if (args.size() != 2) return std::nullopt;
  auto url = parse_url(args[1]);
  if (!url || url_scheme(*url) != kLinkScheme) return std::nullopt;
  return url;
}

}  // namespace orvel::shell
