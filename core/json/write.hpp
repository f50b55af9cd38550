#pragma once
// The one JSON writer. nlohmann's dump() writes floats as 1e+16 or 1e-05 and
// so is never used for output.
#include <cstdint>
#include <string>

#include "core/json/value.hpp"

namespace orvel::json {

enum class Layout {
  Compact,  // no blanks between tokens: request bodies, change lists, page records
  Pretty2,  // two-space indent, no final line feed: state records, settings
  Pretty4,  // four-space indent and one final line feed: options files
};

// `size_hint`: the expected length of the text, when known (for a value
// parsed from a file, that file's size): reserving it up front saves the
// string's repeated growth, which dominates writing a large value.
std::string write(const Value& value, Layout layout = Layout::Compact, std::size_t size_hint = 0);

// The bytes a layout adds to the compact text of `value` (line breaks,
// indentation, the space after a colon, the final line feed), counted
// without writing anything: deep nesting multiplies a text's size, and a
// caller can refuse before building it.
std::uint64_t layout_overhead(const Value& value, Layout layout);

// Appends a value in the compact layout; for callers assembling larger texts.
void write_compact(std::string& out, const Value& value);

// The JSON string form of a text, quotes included.
std::string quote(std::string_view text);

// Shortest round-trip digits; plain with a fractional digit when
// 1e-5 <= |x| < 1e16, else d.ddde-N. Not finite → "null".
std::string format_float(double x);

}  // namespace orvel::json
