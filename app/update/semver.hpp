#pragma once
// Semantic versions (2.0.0 grammar) and their precedence. Build metadata
// takes part in the order, compared last, so two releases that differ only
// in it are never taken for the same one.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // identifiers after "-"
  std::vector<std::string> build;  // identifiers after "+"
};

// Any number of leading "v" characters is ignored; the rest must be a whole
// semantic version (no blanks, no leading zeros in numbers). None otherwise.
std::optional<SemVer> parse_semver(std::string_view text);

// major.minor.patch[-pre][+build]
std::string to_string(const SemVer& v);

// Major, minor, patch numerically; a pre-release before the same version
// without one; pre-release identifiers as the standard orders them; then
// build metadata the same way (none first).
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace orvel::update
