#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvel::changes {

// An optional "+" or "-", then one or more ASCII digits (leading zeros
// allowed) and nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parse_decimal_i64(std::string_view s);

}  // namespace orvel::changes
