#pragma once
// The part of the WHATWG URL parser that link arguments need: an absolute URL
// without a base, with a scheme that is not one of the special ones (http,
// https, ws, wss, ftp, file are refused), an optional authority with an
// opaque host, a path, a query and a fragment; answered in the standard's
// serialisation. IPv6 hosts are outside the subset and refused.
#include <optional>
#include <string>
#include <string_view>

namespace orvel::shell {

// Longest text a link may be: a link is outside input.
inline constexpr std::size_t kMaxUrlBytes = 2048;

// The serialised URL; none when the text does not parse (or is too long, or
// not valid UTF-8).
std::optional<std::string> parse_url(std::string_view text);

// The scheme of a serialised URL (the text before the first ':').
std::string_view url_scheme(std::string_view serialised);

}  // namespace orvel::shell
