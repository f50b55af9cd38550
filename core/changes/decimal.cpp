/*
 * Strict text-to-integer conversion that reports bad syntax and overflow alike as nullopt.
 */
#include "core/changes/decimal.hpp"

namespace orvel::changes {

std::optional<std::int64_t> parse_decimal_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // The magnitude in unsigned arithmetic, so the minimum has room.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so n never wraps. With n = 922337203685477580 and no minus sign, a
    // final 7 fits and an 8 is refused.
    if (n > (limit - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  if (!negative) return static_cast<std::int64_t>(n);
  // Negating 2^63 as a signed value would overflow.
  return n == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(n);
}

}  // namespace orvel::changes
