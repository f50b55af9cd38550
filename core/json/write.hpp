#pragma once
// The one JSON writer. nlohmann's dump() writes floats as 1e+16 or 1e-05 and
// so is never used for output.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// JSON text written event by event in one of the layouts, for a large
// record that need not be built as a Value first: the events that describe
// a value give the very bytes write() gives for it. The events must form one
// value, each member's key() before its value.
class TextWriter {
 public:
  // Appends to `out`.
  TextWriter(std::string& out, Layout layout);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view key);
  void unsigned_number(std::uint64_t n);
  void signed_number(std::int64_t n);
  void float_number(double x);
  void boolean(bool b);
  void string(std::string_view text);
  void null();
  // After the value: the layout's end of text (Pretty4's final line feed).
  void finish();

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void line_break(std::size_t level);

  std::string& out_;
  Layout layout_;
  std::size_t indent_;
  std::vector<bool> open_;  // per open container: whether it holds anything yet
  bool after_key_ = false;
};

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
