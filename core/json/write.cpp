#include "core/json/write.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orvel::json {
namespace {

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
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

void append_scalar(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      out += "null";
      break;
    case Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Value::value_t::number_unsigned:
      append_integer(out, v.get<Value::number_unsigned_t>());
      break;
    case Value::value_t::number_integer:
      append_integer(out, v.get<Value::number_integer_t>());
      break;
    case Value::value_t::number_float:
      out += format_float(v.get<double>());
      break;
    case Value::value_t::string:
      append_string(out, v.get_ref<const std::string&>());
      break;
    default:
      out += "null";
      break;  // binary and discarded never come from our parser
  }
}

void append_compact(std::string& out, const Value& v) {
  if (v.is_object()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : v.items()) {
      if (!first) out.push_back(',');
      first = false;
      append_string(out, key);
      out.push_back(':');
      append_compact(out, member);
    }
    out.push_back('}');
  } else if (v.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const auto& element : v) {
      if (!first) out.push_back(',');
      first = false;
      append_compact(out, element);
    }
    out.push_back(']');
  } else {
    append_scalar(out, v);
  }
}

void newline(std::string& out, std::size_t indent, std::size_t level) {
  out.push_back('\n');
  out.append(indent * level, ' ');
}

void append_pretty(std::string& out, const Value& v, std::size_t indent, std::size_t level) {
  if (v.is_object()) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : v.items()) {
      if (!first) out.push_back(',');
      first = false;
      newline(out, indent, level + 1);
      append_string(out, key);
      out += ": ";
      append_pretty(out, member, indent, level + 1);
    }
    newline(out, indent, level);
    out.push_back('}');
  } else if (v.is_array()) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out.push_back('[');
    bool first = true;
    for (const auto& element : v) {
      if (!first) out.push_back(',');
      first = false;
      newline(out, indent, level + 1);
      append_pretty(out, element, indent, level + 1);
    }
    newline(out, indent, level);
    out.push_back(']');
  } else {
    append_scalar(out, v);
  }
}

// What the pretty layout adds inside one non-empty container at `level`:
// each member's line break and indent, the closing line's, and for an
// object the space after each colon.
std::uint64_t pretty_overhead(const Value& v, std::uint64_t indent, std::uint64_t level) {
  if (!v.is_structured() || v.empty()) return 0;
  std::uint64_t total = (1 + indent * level);  // the closing bracket's line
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
      return pretty_overhead(value, 4, 0) + 1;
  }
  return 0;
}

std::string format_float(double x) {
  if (!std::isfinite(x)) return "null";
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
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  double magnitude = std::fabs(x);
  if (magnitude >= 1e-5 && magnitude < 1e16) {
    if (exponent >= 0) {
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
    append_integer(out, exponent);
  }
  return out;
}

void write_compact(std::string& out, const Value& value) { append_compact(out, value); }

std::string quote(std::string_view text) {
  std::string out;
  append_string(out, text);
  return out;
}

std::string write(const Value& value, Layout layout, std::size_t size_hint) {
  std::string out;
  out.reserve(size_hint);
  switch (layout) {
    case Layout::Compact:
      append_compact(out, value);
      break;
    case Layout::Pretty2:
      append_pretty(out, value, 2, 0);
      break;
    case Layout::Pretty4:
      append_pretty(out, value, 4, 0);
      out.push_back('\n');
      break;
  }
  return out;
}

}  // namespace orvel::json
