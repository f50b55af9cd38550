/*
 * Reads typed values out of parsed JSON and answers either the value or an error text that names
 * what was found and what was expected. The read functions test the stored type first and convert
 * after, so a wrong type becomes an error and not an exception from the JSON library. The optional
 * and list readers build on the plain ones and pass their errors on unchanged.
 */
#include "core/json/access.hpp"

#include <limits>

#include "core/json/write.hpp"

namespace orvel::json {

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Value::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Value::value_t::number_float:
      return "floating point `" + format_float(v.get<double>()) + "`";
    case Value::value_t::string:
      return "string " + quote(v.get_ref<const std::string&>());
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    // Binary and discarded values, which JSON text itself cannot express, end here.
    default:
      return "value";
  }
}

Error type_error(const Value& found, std::string_view expected) {
  return Error{"invalid type: " + describe(found) + ", expected " + std::string(expected)};
}

Error value_error(std::string_view found, std::string_view expected) {
  return Error{"invalid value: " + std::string(found) + ", expected " + std::string(expected)};
}

Error length_error(std::size_t length, std::string_view expected) {
  return Error{"invalid length " + std::to_string(length) + ", expected " + std::string(expected)};
}

Error missing_field(std::string_view name) {
  return Error{"missing field `" + std::string(name) + "`"};
}

Error duplicate_field(std::string_view name) {
  return Error{"duplicate field `" + std::string(name) + "`"};
}

Error unknown_variant(std::string_view word, std::span<const std::string_view> words) {
  std::string m = "unknown variant `" + std::string(word) + "`, ";
  if (words.empty()) {
    m += "there are no variants";
  } else if (words.size() == 1) {
    // Appended piece by piece: GCC 12 takes `"text" + std::string` for an
    // overlapping copy (-Wrestrict) in optimised builds.
    m += "expected `";
    m += words[0];
    m += '`';
  } else if (words.size() == 2) {
    m += "expected `";
    m += words[0];
    m += "` or `";
    m += words[1];
    m += '`';
  } else {
    // Three or more words are all listed: a, b and c give "expected one of `a`, `b`, `c`".
    m += "expected one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i) m += ", ";
      m += '`';
      m += words[i];
      m += '`';
    }
  }
  return Error{std::move(m)};
}

Read<std::string> read_string(const Value& v) {
  if (!v.is_string()) return std::unexpected(type_error(v, "a string"));
  return v.get<std::string>();
}

Read<bool> read_bool(const Value& v) {
  if (!v.is_boolean()) return std::unexpected(type_error(v, "a boolean"));
  return v.get<bool>();
}

namespace {

// Integers by range; floats and other types are type errors.
template <class T>
Read<T> read_integer(const Value& v, std::string_view name) {
  // Must come before the signed test, because is_number_integer is true for unsigned values too.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    // Compared as 64-bit unsigned, before the cast could drop high bits: 4294967296 is refused for
    // u32, where the cast would give 0, and 9223372036854775808 is refused for i64.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected(value_error("integer `" + std::to_string(n) + "`", name));
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // The sign is tested before the cast below: -1 turned unsigned would be
      // 18446744073709551615, which fits u64 and would pass the range test.
      if (n < 0) return std::unexpected(value_error("integer `" + std::to_string(n) + "`", name));
      if (static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max())
        return std::unexpected(value_error("integer `" + std::to_string(n) + "`", name));
    }
    // For a signed T no check is made here; the one signed type in use is 64 bits wide, so every
    // stored value fits.
    return static_cast<T>(n);
  }
  return std::unexpected(type_error(v, name));
}

}  // namespace

Read<std::uint32_t> read_u32(const Value& v) { return read_integer<std::uint32_t>(v, "u32"); }
Read<std::uint64_t> read_u64(const Value& v) { return read_integer<std::uint64_t>(v, "u64"); }
Read<std::int64_t> read_i64(const Value& v) { return read_integer<std::int64_t>(v, "i64"); }

Read<std::optional<std::string>> read_opt_string(const Value& v) {
  // Null is a valid "none". Together with member_or_null, which gives null for an absent member,
  // an absent optional field reads the same as a null one.
  if (v.is_null()) return std::optional<std::string>{};
  auto s = read_string(v);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

Read<std::optional<std::int64_t>> read_opt_i64(const Value& v) {
  if (v.is_null()) return std::optional<std::int64_t>{};
  auto n = read_i64(v);
  if (!n) return std::unexpected(n.error());
  return std::optional<std::int64_t>(*n);
}

Read<std::vector<std::string>> read_strings(const Value& v) {
  return read_list<std::string>(v, [](const Value& e) { return read_string(e); });
}

// Both accepted forms give the same index: with the words a and b, the string "b" and the object
// {"b": null} each answer 1. The index follows the order of `words`, so reordering that list
// changes what callers receive.
Read<std::size_t> read_word(const Value& v, std::span<const std::string_view> words) {
  const std::string* word = nullptr;
  if (v.is_string()) {
    word = v.get_ptr<const std::string*>();
  } else if (v.is_object()) {
    // Exactly one member is required before the first is taken, so an empty object is refused here
    // and begin() below always has a member to point at.
    if (v.size() != 1) return std::unexpected(value_error("map", "map with a single key"));
    auto it = v.items().begin();
    word = &it.key();
    const Value& inner = it.value();
    // Check the name first: an unknown word is the more useful error.
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == *word) {
        // A known word with any content other than null is a type error, not an unknown word.
        if (!inner.is_null()) return std::unexpected(type_error(inner, "unit"));
        return i;
      }
    }
    return std::unexpected(unknown_variant(*word, words));
  } else {
    return std::unexpected(type_error(v, "string or map"));
  }
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == *word) return i;
  return std::unexpected(unknown_variant(*word, words));
}

const Value& member_or_null(const Value& v, std::string_view key) {
  // Static, so that the reference returned for an absent member stays valid after the call. A
  // found member is a reference into `v` and lives only as long as `v` does.
  static const Value null_value;
  if (!v.is_object()) return null_value;
  auto it = v.find(key);
  return it == v.end() ? null_value : *it;
}

}  // namespace orvel::json
