#pragma once
// Strict JSON reading: the only entry point that turns bytes into a Value.
#include <cstddef>
#include <expected>
#include <string_view>

#include "core/json/value.hpp"

namespace orvel::json {

struct ParseOptions {
  // Arrays and objects nested deeper than this fail; the top-level value is
  // level 1. Every parse has a bound so no outside text can exhaust the stack.
  std::size_t max_depth = 128;
  // Keep every occurrence of a repeated key (in text order) instead of the
  // usual first-position/last-value rule, so record readers can refuse it.
  bool keep_duplicates = false;
};

// The nesting bound of the client options file.
inline constexpr std::size_t kOptionsDepth = 127;

// Only space, tab, line feed and carriage return may surround the value; a
// byte-order mark, trailing text and invalid UTF-8 are errors.
std::expected<Value, Error> parse(std::string_view bytes, const ParseOptions& options = {});

}  // namespace orvel::json
