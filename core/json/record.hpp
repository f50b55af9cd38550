#pragma once
// One engine for every record read from outside JSON. A record is given as
// an object of named fields or as an array of its field values in declared
// order; the error texts and their order are the same for every record:
//  - any other value: invalid type: <found>, expected <type text>
//  - object: keys in body order, unknown keys skipped, the first field that
//    fails ends the read; a key met twice is "duplicate field"; then the
//    fields not met in declared order (optional → none, defaulted → default,
//    required → missing field)
//  - array: element i is field i; when the array ends, a defaulted field
//    keeps its default, any other is "invalid length i, expected <length
//    text>"; surplus elements are "invalid length N, expected fewer elements
//    in array".
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/access.hpp"

namespace orvel::json {

enum class Presence {
  Required,   // absent key fails; the array form must hold it
  Optional,   // absent key gives none; the array form must still hold it
  Defaulted,  // absent key or missing trailing element keeps the default
};

template <class R>
struct Field {
  std::string_view name;
  Presence presence;
  std::expected<void, Error> (*read)(const Value&, R&);
};

template <class R>
struct RecordSpec {
  std::string_view type_text;  // "struct Me"
  // What a short array form is told it should hold. Empty: the type text
  // with the count of the fields, "struct Me with 9 elements", so the text
  // follows the table when a field is added.
  std::string_view length_text;
  std::span<const Field<R>> fields;

  constexpr RecordSpec(std::string_view type, std::span<const Field<R>> f)
      : type_text(type), fields(f) {}
  constexpr RecordSpec(std::string_view type, std::string_view length, std::span<const Field<R>> f)
      : type_text(type), length_text(length), fields(f) {}

  std::string expected_length() const {
    if (!length_text.empty()) return std::string(length_text);
    std::string text(type_text);
    text.append(" with ").append(std::to_string(fields.size()));
    text.append(fields.size() == 1 ? " element" : " elements");
    return text;
  }
};

namespace detail {
template <class M>
struct member_of;
template <class R, class T>
struct member_of<T R::*> {
  using record = R;
  using type = T;
};
}  // namespace detail

// A field that stores the result of `Reader` (Value → Read<T>) in `Member`.
template <auto Member, auto Reader>
constexpr auto field(std::string_view name, Presence presence) {
  using R = typename detail::member_of<decltype(Member)>::record;
  return Field<R>{name, presence, [](const Value& v, R& r) -> std::expected<void, Error> {
                    auto x = Reader(v);
                    if (!x) return std::unexpected(std::move(x.error()));
                    r.*Member = std::move(*x);
                    return {};
                  }};
}

// `record` arrives holding every default; fields not met keep them.
template <class R>
Read<R> read_record(const Value& v, const RecordSpec<R>& spec, R record = R{}) {
  const auto& fields = spec.fields;
  if (v.is_object()) {
    std::vector<bool> met(fields.size(), false);
    for (const auto& [key, member] : v.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != key) continue;
        if (met[i]) return std::unexpected(duplicate_field(fields[i].name));
        met[i] = true;
        if (auto r = fields[i].read(member, record); !r)
          return std::unexpected(std::move(r.error()));
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!met[i] && fields[i].presence == Presence::Required)
        return std::unexpected(missing_field(fields[i].name));
    return record;
  }
  if (v.is_array()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= v.size()) {
        if (fields[i].presence == Presence::Defaulted) continue;
        return std::unexpected(length_error(i, spec.expected_length()));
      }
      if (auto r = fields[i].read(v[i], record); !r) return std::unexpected(std::move(r.error()));
    }
    if (v.size() > fields.size())
      return std::unexpected(length_error(v.size(), "fewer elements in array"));
    return record;
  }
  return std::unexpected(type_error(v, spec.type_text));
}

}  // namespace orvel::json
