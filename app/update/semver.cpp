/*
 * Parses, prints and orders semantic versions. Parsing strips the build part, then the pre-release
 * part, and reads what remains as three numbers. Comparison walks the same parts from major to
 * build and stops at the first difference, using one identifier ordering for both lists.
 */
#include "app/update/semver.hpp"

#include <algorithm>
#include <charconv>

namespace orvel::update {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Refuses leading zeros and values beyond 64 bits: "0" is accepted, "01" and
// "18446744073709551616" are not.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return out;
}

// Empty parts are kept, so "1..0" gives "1", "" and "0", and an empty text gives one empty part.
// Callers rely on this to refuse doubled or trailing separators. The parts are views into the
// caller's text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Numeric identifiers numerically and before alphanumeric ones, others in
// ASCII order; the longer list wins when one is a prefix of the other.
// Numbers of equal value but different spelling (build "01" and "1") still
// differ by their text, so distinct versions never compare equal.
std::strong_ordering compare_ids(const std::vector<std::string>& a,
                                 const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto &x = a[i], &y = b[i];
    bool xn = is_digits(x), yn = is_digits(y);
    if (xn && yn) {
      // For an identifier of zeros alone the search returns npos; clamping it to the size gives an
      // empty view, where substr would otherwise throw.
      auto tx = std::string_view(x).substr(std::min(x.find_first_not_of('0'), x.size()));
      auto ty = std::string_view(y).substr(std::min(y.find_first_not_of('0'), y.size()));
      // Once zeros are stripped, more digits means a larger number: "9" comes before "10". Working
      // on text also handles build numbers too long for 64 bits.
      if (tx.size() != ty.size()) return tx.size() <=> ty.size();
      if (auto c = tx.compare(ty); c != 0) return c <=> 0;
      if (auto c = x.compare(y); c != 0) return c <=> 0;
      continue;
    }
    if (xn != yn) return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    if (auto c = x.compare(y); c != 0) return c <=> 0;
  }
  return a.size() <=> b.size();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  SemVer v;
  // The build part is cut off first because it may contain '-': in "1.0.0+a-b" the dash does not
  // start a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(id)) return std::nullopt;
      v.build.emplace_back(id);
    }
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      // Numeric pre-release identifiers must also satisfy number(), so "1.0.0-01" is refused,
      // while "1.0.0+01" is accepted above.
      if (!is_identifier(id) || (is_digits(id) && !number(id))) return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string to_string(const SemVer& v) {
  std::string out =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  auto join = [&](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      out += i == 0 ? lead : '.';
      out += ids[i];
    }
  };
  join('-', v.pre);
  join('+', v.build);
  return out;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Handled apart because compare_ids puts an empty list first, but 1.0.0 must come after
  // 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_ids(a.pre, b.pre); c != 0) return c;
  // Here the empty list does come first: 1.0.0 precedes 1.0.0+1.
  return compare_ids(a.build, b.build);
}

}  // namespace orvel::update
