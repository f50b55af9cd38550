/*
 * Maps case, decodes, trims and classifies Unicode text through ICU. Case mapping goes by way of
 * ICU's UTF-16 string, while the functions that walk a text share one decoder, each_code_point,
 * and from_code_points turns decoded text back into UTF-8. Malformed input raises no error:
 * decoding puts U+FFFD where a sequence is invalid, so what trim and lossy_utf8 return is valid
 * UTF-8. Nothing is kept between calls.
 */
#include "core/text/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace orvel::text {
namespace {

icu::UnicodeString from_utf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string to_utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Hands each code point to `f` (an invalid sequence as a negative value)
// until `f` answers false.
template <class F>
void each_code_point(std::string_view s, F&& f) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    // Moves i past the sequence it read, valid or not, so the loop ends even on malformed bytes.
    U8_NEXT(p, i, n, c);
    if (!f(c)) return;
  }
}

}  // namespace

std::string to_lower(std::string_view utf8) {
  auto u = from_utf8(utf8);
  u.toLower(icu::Locale::getRoot());
  return to_utf8(u);
}

// Full case mapping, so the result can be longer than the input: "ß" becomes "SS".
std::string to_upper(std::string_view utf8) {
  auto u = from_utf8(utf8);
  u.toUpper(icu::Locale::getRoot());
  return to_utf8(u);
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  each_code_point(s, [&](UChar32 c) {
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    return true;
  });
  return out;
}

std::string from_code_points(std::u32string_view cps) {
  std::string out;
  for (char32_t c : cps) {
    uint8_t buf[4];
    int32_t len = 0;
    UBool error = false;
    // Surrogates and values above U+10FFFF have no UTF-8 form: they set error and are written as
    // U+FFFD.
    U8_APPEND(buf, len, 4, static_cast<UChar32>(c), error);
    if (error) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
    }
  }
  return out;
}

std::string trim(std::string_view utf8) {
  auto cps = code_points(utf8);
  std::size_t begin = 0, end = cps.size();
  while (begin < end && u_isUWhiteSpace(static_cast<UChar32>(cps[begin]))) ++begin;
  while (end > begin && u_isUWhiteSpace(static_cast<UChar32>(cps[end - 1]))) --end;
  // For text of blanks alone begin has reached end, and the result is empty.
  return from_code_points(std::u32string_view(cps).substr(begin, end - begin));
}

bool is_uppercase(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}
bool is_lowercase(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}
bool is_alphabetic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}
bool is_numeric(char32_t c) {
  // Any numeric type counts, so "½" passes as well as "7".
  auto t = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  return t != U_NT_NONE;
}

bool is_valid_utf8(std::string_view s) {
  // Plain ASCII, what nearly every file name is, needs no decoding; the
  // test over all bytes at once is one the compiler can widen.
  unsigned char high = 0;
  for (char c : s) high |= static_cast<unsigned char>(c);
  if (high < 0x80) return true;
  bool valid = true;
  // The assigned value is also the answer to each_code_point, which stops at the first invalid
  // sequence.
  each_code_point(s, [&](UChar32 c) { return valid = c >= 0; });
  return valid;
}

std::string lossy_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  return from_code_points(code_points(s));
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace orvel::text
