/*
 * Works on the text of a path. relative_path turns a file's full path into the '/'-separated form
 * below the client folder, and category_of maps that form to a category by its first component and
 * its depth. Both pass the text through is_safe_relative_path, so a path that the rule refuses
 * gets no result from either.
 */
#include "core/client/category.hpp"

#include <iterator>

#include "core/client/path_rule.hpp"
#include "core/text/text.hpp"
#include "platform/atomic_file.hpp"

namespace orvel::client {

std::string_view category_root(Category c) {
  switch (c) {
    case Category::Options:
      return "conf";
    case Category::Characters:
      return "characterdata";
    case Category::Minimap:
      return "minimap";
    case Category::Screenshots:
      return "screenshots";
  }
  return {};
}

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<Category> category_of(std::string_view relative) {
  if (!is_safe_relative_path(relative)) return std::nullopt;
  auto slash = relative.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view first = relative.substr(0, slash);
  std::string_view rest = relative.substr(slash + 1);

  // No category has more than two components below its root.
  std::string_view parts[3];
  // Every component is counted but only the first three are stored, so a deeper path fails the
  // exact count tests below instead of overrunning parts. "characterdata/12/a/b" leaves "12", "a"
  // and "b", gives count 3 and is refused.
  std::size_t count = 0;
  for (;;) {
    auto next = rest.find('/');
    std::string_view part = rest.substr(0, next);
    if (count < std::size(parts)) parts[count] = part;
    ++count;
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }

  if (first == "conf") {
    if (count == 1 && parts[0] == "clientoptions.json") return Category::Options;
    return std::nullopt;
  }
  if (first == "characterdata") {
    if (count == 2 && all_digits(parts[0])) return Category::Characters;
    return std::nullopt;
  }
  if (first == "minimap") return count == 1 ? std::optional(Category::Minimap) : std::nullopt;
  if (first == "screenshots")
    return count == 1 ? std::optional(Category::Screenshots) : std::nullopt;
  return std::nullopt;
}

std::optional<std::string> relative_path(const std::filesystem::path& folder,
                                         const std::filesystem::path& file) {
  // Whole components are compared, so "/a/bc" is not taken to be under "/a/b". With folder "/a/b/"
  // and file "/a/b/conf/x", f stops at "conf" and the result is "conf/x". Links are not resolved.
  auto f = file.begin();
  for (const auto& part : folder) {
    if (part.empty()) continue;  // a trailing slash of the folder
    while (f != file.end() && f->empty()) ++f;
    if (f == file.end() || *f != part) return std::nullopt;
    ++f;
  }
  std::string out;
  for (; f != file.end(); ++f) {
    if (f->empty()) continue;
    const std::string& name = f->native();
    if (!text::is_valid_utf8(name)) return std::nullopt;
    if (!out.empty()) out += '/';
    out += name;
  }
  // A "." or ".." below the folder could lead out of it.
  if (!out.empty() && !is_safe_relative_path(out)) return std::nullopt;
  return out;
}

bool is_temp_file_name(std::string_view file_name) {
  // The strict size test asks for at least one character besides the suffix.
  return file_name.size() > platform::kTempSuffix.size() && file_name.front() == '.' &&
         file_name.ends_with(platform::kTempSuffix);
}

}  // namespace orvel::client
