#pragma once
// Unicode helpers over ICU. Case mapping is always the root locale's, never
// the user's, so the same text maps the same way on every computer.
#include <string>
#include <string_view>

namespace orvel::text {

std::string to_lower(std::string_view utf8);

// Equal when only the case of ASCII letters differs (header names, host
// names); every other byte must match exactly, whatever the locale.
bool ascii_iequal(std::string_view a, std::string_view b);
std::string to_upper(std::string_view utf8);

// Removes White_Space code points from both ends.
std::string trim(std::string_view utf8);

// The derived Uppercase / Lowercase properties of one code point.
bool is_uppercase(char32_t c);
bool is_lowercase(char32_t c);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);

bool is_valid_utf8(std::string_view bytes);

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Decodes the code points of valid UTF-8 (invalid sequences give U+FFFD).
std::u32string code_points(std::string_view utf8);
std::string from_code_points(std::u32string_view cps);

}  // namespace orvel::text
