/*
 * Checks a date-time text by consuming a view from the left: each helper removes what it matched,
 * and the first mismatch ends the check. A text passes only when the offset, or "Z", uses up the
 * view exactly.
 */
#include "app/update/rfc3339.hpp"

namespace orvel::update {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `n` digits at the front of `s`.
bool take(std::string_view& s, std::size_t n, int& out) {
  if (s.size() < n) return false;
  out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!digit(s[i])) return false;
    out = out * 10 + (s[i] - '0');
  }
  // The view shrinks only on success, whereas `out` may already hold part of a number after a
  // failure.
  s.remove_prefix(n);
  return true;
}

bool expect(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years need the second test: 1900 has 28 days in February, 2000 has 29.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool is_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!take(s, 4, year) || !expect(s, '-') || !take(s, 2, month) || !expect(s, '-') ||
      !take(s, 2, day))
    return false;
  // The month's range must be tested before days_in_month, which uses month - 1 as an array index.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  if (s.empty() || (s.front() != 'T' && s.front() != 't')) return false;
  s.remove_prefix(1);
  if (!take(s, 2, hour) || !expect(s, ':') || !take(s, 2, minute) || !expect(s, ':') ||
      !take(s, 2, second))
    return false;
  if (hour > 23 || minute > 59 || second > 60) return false;
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    // A dot needs at least one digit after it, so "12:00:00.Z" is refused.
    if (s.empty() || !digit(s.front())) return false;
    while (!s.empty() && digit(s.front())) s.remove_prefix(1);
  }
  if (s == "Z" || s == "z") return true;
  if (s.empty() || (s.front() != '+' && s.front() != '-')) return false;
  s.remove_prefix(1);
  int off_hour, off_minute;
  if (!take(s, 2, off_hour) || !expect(s, ':') || !take(s, 2, off_minute)) return false;
  return s.empty() && off_hour <= 23 && off_minute <= 59;
}

}  // namespace orvel::update
