#pragma once
// Links of the program's own scheme: the one pending link the page collects,
// and the rules that decide which texts are links at all.
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvel::shell {

// The scheme prefix, compared byte for byte.
inline constexpr std::string_view kLinkPrefix = "orvelbackup://";

// The one pending link path; a newer one replaces an older one.
class Links {
 public:
  void put(std::string path);
  std::optional<std::string> take();

 private:
  std::mutex mutex_;
  std::optional<std::string> pending_;
};

// The link path of a text handed on as a link: what follows the prefix,
// without trailing '/'. None when the text does not start with the prefix, is
// longer than a link may be, or holds anything a serialised URL cannot (a
// control character, a blank, a byte outside ASCII): only parsed links pass.
std::optional<std::string> link_path(std::string_view text);

// The link an argument list carries: exactly the program's path and one more
// element that parses as a URL of our scheme; the URL's serialisation.
std::optional<std::string> link_argument(std::span<const std::string> args);

}  // namespace orvel::shell
