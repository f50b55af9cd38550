#pragma once
// RFC 3339 date-time texts ("2026-01-31T12:00:00Z", "…T12:00:00.5+03:00").
#include <string_view>

namespace orvel::update {

// True for a full date-time: a real calendar date, hours 00-23, minutes
// 00-59, seconds 00-60 (a leap second), an optional fraction, and "Z" or a
// numeric offset. "T" and "Z" may be lower case.
bool is_rfc3339(std::string_view text);

}  // namespace orvel::update
