#pragma once
// Checked reads of outside JSON values, with the reader's error texts:
//   invalid type: <found>, expected <what>
//   invalid value: integer `-1`, expected u32
//   invalid length 3, expected <what>
//   missing field `x` / duplicate field `x`
//   unknown variant `x`, expected `a` or `b`
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace orvel::json {

template <class T>
using Read = std::expected<T, Error>;

// How a found value is named in an error: null; boolean `true`; integer `5`;
// floating point `5.0`; string "x"; sequence; map.
std::string describe(const Value& v);

Error type_error(const Value& found, std::string_view expected);
Error value_error(std::string_view found, std::string_view expected);
Error length_error(std::size_t length, std::string_view expected);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);
Error unknown_variant(std::string_view word, std::span<const std::string_view> words);

Read<std::string> read_string(const Value& v);
Read<bool> read_bool(const Value& v);
Read<std::uint32_t> read_u32(const Value& v);
Read<std::uint64_t> read_u64(const Value& v);
Read<std::int64_t> read_i64(const Value& v);
Read<std::optional<std::string>> read_opt_string(const Value& v);
Read<std::optional<std::int64_t>> read_opt_i64(const Value& v);
Read<std::vector<std::string>> read_strings(const Value& v);

// An enumeration: the word as a string, or an object whose one member is the
// word with the value null. Gives the word's index in `words`.
Read<std::size_t> read_word(const Value& v, std::span<const std::string_view> words);

// A list of X: a JSON array only; the first element that fails ends the read.
template <class T, class F>
Read<std::vector<T>> read_list(const Value& v, F&& element) {
  if (!v.is_array()) return std::unexpected(type_error(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto r = element(e);
    if (!r) return std::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

// The member of an object, or null when it is absent or `v` is no object.
const Value& member_or_null(const Value& v, std::string_view key);

}  // namespace orvel::json
