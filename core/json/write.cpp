/*
 * Turns a Value into JSON text by walking it recursively and handing each piece to a TextWriter,
 * which appends to a string the caller owns. Punctuation is decided in one place: keys and values
 * alike pass through before_value, which reads the stack of open containers and the after-key
 * flag. Calls must therefore nest properly, with a key ahead of each object member's value. Floats
 * get their own spelling here, and layout_overhead works out from the tree alone how many bytes a
 * layout adds to the compact text.
 */
#include "core/json/write.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orvel::json {
namespace {

// The parameter is unsigned so that UTF-8 bytes from 0x80 up are not taken for negative numbers
// below 0x20; they pass through unescaped.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // Copy the run of characters that stand as they are in one go.
    std::size_t run = i;
    while (run < s.size() && !needs_escape(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s.data() + i, run - i);
    if (run == s.size()) break;
    auto c = static_cast<unsigned char>(s[run]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
    i = run + 1;
  }
  out.push_back('"');
}

template <class Int>
void append_integer(std::string& out, Int n) {
  // The longest 64-bit integers take 20 characters, sign included, so the conversion cannot run
  // out of room and ec goes unchecked.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

// Hands a value to the writer event by event.
void emit(TextWriter& w, const Value& v) {
  switch (v.type()) {
    case Value::value_t::object:
      w.begin_object();
      for (const auto& [key, member] : v.items()) {
        w.key(key);
        emit(w, member);
      }
      w.end_object();
      break;
    case Value::value_t::array:
      w.begin_array();
      for (const auto& element : v) emit(w, element);
      w.end_array();
      break;
    case Value::value_t::boolean:
      w.boolean(v.get<bool>());
      break;
    case Value::value_t::number_unsigned:
      w.unsigned_number(v.get<Value::number_unsigned_t>());
      break;
    case Value::value_t::number_integer:
      w.signed_number(v.get<Value::number_integer_t>());
      break;
    case Value::value_t::number_float:
      w.float_number(v.get<double>());
      break;
    case Value::value_t::string:
      w.string(v.get_ref<const std::string&>());
      break;
    default:
      w.null();  // null; binary and discarded never come from our parser
      break;
  }
}

}  // namespace

TextWriter::TextWriter(std::string& out, Layout layout)
    : out_(out),
      layout_(layout),
      indent_(layout == Layout::Pretty2   ? 2
              : layout == Layout::Pretty4 ? 4
                                          : 0) {}

void TextWriter::line_break(std::size_t level) {
  if (layout_ == Layout::Compact) return;
  out_.push_back('\n');
  out_.append(indent_ * level, ' ');
}

void TextWriter::before_value() {
  // The key has already written the comma and line break for this member, so its value follows on
  // the same line.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) return;  // the one top-level value
  // Each open_ entry tells whether that container has a member yet: in [1,2] the 1 finds false and
  // sets it, the 2 finds true and writes the comma.
  if (open_.back()) out_.push_back(',');
  open_.back() = true;
  line_break(open_.size());
}

void TextWriter::open(char bracket) {
  // Must come before the push: it marks the parent as non-empty, not the container being opened.
  before_value();
  out_.push_back(bracket);
  open_.push_back(false);
}

void TextWriter::close(char bracket) {
  const bool any = open_.back();
  open_.pop_back();
  // An empty container closes on its own line as [] or {}. After the pop, the stack size is the
  // closing bracket's level.
  if (any) line_break(open_.size());
  out_.push_back(bracket);
}

void TextWriter::begin_object() { open('{'); }
void TextWriter::begin_array() { open('['); }
void TextWriter::end_object() { close('}'); }
void TextWriter::end_array() { close(']'); }

void TextWriter::key(std::string_view key) {
  before_value();
  append_string(out_, key);
  out_ += layout_ == Layout::Compact ? ":" : ": ";
  after_key_ = true;
}

void TextWriter::unsigned_number(std::uint64_t n) {
  before_value();
  append_integer(out_, n);
}

void TextWriter::signed_number(std::int64_t n) {
  before_value();
  append_integer(out_, n);
}

void TextWriter::float_number(double x) {
  before_value();
  out_ += format_float(x);
}

void TextWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void TextWriter::string(std::string_view text) {
  before_value();
  append_string(out_, text);
}

void TextWriter::null() {
  before_value();
  out_ += "null";
}

void TextWriter::finish() {
  if (layout_ == Layout::Pretty4) out_.push_back('\n');
}

namespace {

// What the pretty layout adds inside one non-empty container at `level`:
// each member's line break and indent, the closing line's, and for an
// object the space after each colon.
std::uint64_t pretty_overhead(const Value& v, std::uint64_t indent, std::uint64_t level) {
  if (!v.is_structured() || v.empty()) return 0;
  std::uint64_t total = (1 + indent * level);  // the closing bracket's line
  // Commas are not counted, as the compact text has them too. With indent 2, {"a":1} adds 1 for
  // the closing line and 1 + 2 + 1 for the member: 7 bytes become 12.
  const std::uint64_t per_member = 1 + indent * (level + 1) + (v.is_object() ? 1 : 0);
  for (const auto& member : v) total += per_member + pretty_overhead(member, indent, level + 1);
  return total;
}

}  // namespace

std::uint64_t layout_overhead(const Value& value, Layout layout) {
  switch (layout) {
    case Layout::Compact:
      return 0;
    case Layout::Pretty2:
      return pretty_overhead(value, 2, 0);
    case Layout::Pretty4:
      // The extra byte is the newline that finish() appends for this layout.
      return pretty_overhead(value, 4, 0) + 1;
  }
  return 0;
}

std::string format_float(double x) {
  if (!std::isfinite(x)) return "null";
  // Zero would otherwise fall below the 1e-5 bound and come out as 0e0. Since -0.0 == 0, the sign
  // needs signbit.
  if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e±XX.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, end);
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  // The copy supplies the terminator atoi needs; the view has none.
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  double magnitude = std::fabs(x);
  // Plain decimals within this range, exponent form outside: 0.00001 but 1e-6, 1000000000000000.0
  // but 1e16.
  if (magnitude >= 1e-5 && magnitude < 1e16) {
    if (exponent >= 0) {
      // Number of digits before the decimal point. 1500 has digits "15" and exponent 3, so point
      // is 4: two zeros are added, then ".0", which keeps it a float when read back. 12.5 splits
      // "125" after 2.
      auto point = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= point) {
        out += digits;
        out.append(point - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, point);
        out.push_back('.');
        out += digits.substr(point);
      }
    } else {
      out += "0.";
      // 0.00015 has exponent -4, so three zeros precede "15".
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
  } else {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    // Written anew as an integer, which drops the plus sign and zero padding: e+16 becomes e16,
    // e-07 becomes e-7.
    append_integer(out, exponent);
  }
  return out;
}

void write_compact(std::string& out, const Value& value) {
  TextWriter writer(out, Layout::Compact);
  emit(writer, value);
}

std::string quote(std::string_view text) {
  std::string out;
  append_string(out, text);
  return out;
}

std::string write(const Value& value, Layout layout, std::size_t size_hint) {
  std::string out;
  out.reserve(size_hint);
  TextWriter writer(out, layout);
  emit(writer, value);
  writer.finish();
  return out;
}

}  // namespace orvel::json
