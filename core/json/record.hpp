#pragma once
// One engine for every record read from outside JSON. A record is given as
// an object of named fields or as an array of its field values in declared
// order; the error texts and their order are the same for every record:
//  - any other value: invalid type: <found>, expected <type text>
//  - object: keys in body order, unknown keys skipped, the first field that
//    fails ends the read; a key met twice is "duplicate field"; then the
//    fields not met in declared order (optional → none, defaulted → default,
//    absent-as-null → read as null, required → missing field)
//  - array: element i is field i; when the array ends, a defaulted field
//    keeps its default, an absent-as-null one reads null, any other is
//    "invalid length i, expected <type text> with N elements"; surplus
//    elements are "invalid length N, expected fewer elements in array".
// A record read in declared order takes the object's fields one by one in
// the table's order instead of the body's, so a field's reader may rely on
// the ones before it (a file format with its own error texts).
//
// A tagged record (read_tagged) is a type word, then that type's fields: an
// object holding the word under its tag name among the fields, or an array
// whose first element is the word and whose rest is the type's array form.
//
// The same table writes a record back (record_value, write_tagged): every
// field that has a writer, in declared order, none as null.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/access.hpp"
#include "core/json/object.hpp"

namespace orvel::json {

enum class Presence {
  Required,     // absent key fails; the array form must hold it
  Optional,     // absent key gives none; the array form must still hold it
  Defaulted,    // absent key or missing trailing element keeps the default
  AbsentAsNull  // absent key or missing trailing element is read as null
};

// Whether record_value writes a field whose value is absent: an optional
// holding none (else written as null), or an empty list or map.
enum class Absent {
  Written,  // always written
  LeftOut,  // left out of the object, as a reader of the key expects
};

enum class Order {
  Body,      // object members as they come
  Declared,  // the table's fields one by one
};

template <class R>
struct Field {
  std::string_view name;
  Presence presence;
  std::expected<void, Error> (*read)(const Value&, R&);
  // The field's JSON value for record_value; none for a field that is only
  // read.
  Value (*write)(const R&) = nullptr;
  // For Absent::LeftOut: whether the record's value is absent.
  bool (*absent)(const R&) = nullptr;
};

template <class R>
struct RecordSpec {
  using Record = R;
  std::string_view type_text;  // "struct Me"
  std::span<const Field<R>> fields;
  Order order = Order::Body;

  constexpr RecordSpec(std::string_view type, std::span<const Field<R>> f, Order o = Order::Body)
      : type_text(type), fields(f), order(o) {}

  // What a short array form is told it should hold: "struct Me with 9
  // elements", counted from the table so the text follows a new field.
  std::string expected_length() const {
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

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Text, booleans, integers, JSON values and lists of text, or an optional of
// one (none is null), write themselves; anything else needs its writer.
template <class T>
constexpr bool writable() {
  if constexpr (is_optional<T>::value)
    return writable<typename T::value_type>();
  else
    return std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_integral_v<T> ||
           std::is_same_v<T, Value> || std::is_same_v<T, std::vector<std::string>>;
}

template <class T>
constexpr bool is_absent(const T& x) {
  if constexpr (is_optional<T>::value)
    return !x.has_value();
  else if constexpr (requires { x.empty(); } && !std::is_same_v<T, std::string>)
    return x.empty();  // a list or a map
  else
    return false;
}

template <class T>
Value to_value(const T& x) {
  if constexpr (is_optional<T>::value)
    return or_null(x, [](const auto& v) { return to_value(v); });
  else
    return Value(x);
}

// Element `first` on of an array is field 0 on; lengths count from there.
template <class R>
Read<R> read_elements(const Value& v, std::size_t first, const RecordSpec<R>& spec, R record) {
  const auto& fields = spec.fields;
  const std::size_t size = v.size() - first;
  static const Value null_value;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i >= size) {
      if (fields[i].presence == Presence::Defaulted) continue;
      if (fields[i].presence != Presence::AbsentAsNull)
        return std::unexpected(length_error(i, spec.expected_length()));
    }
    const Value& element = i < size ? v[first + i] : null_value;
    if (auto r = fields[i].read(element, record); !r) return std::unexpected(std::move(r.error()));
  }
  if (size > fields.size()) return std::unexpected(length_error(size, "fewer elements in array"));
  return record;
}

template <class R>
std::expected<void, Error> read_absent(const Field<R>& field, R& record) {
  static const Value null_value;
  switch (field.presence) {
    case Presence::Required:
      return std::unexpected(missing_field(field.name));
    case Presence::AbsentAsNull:
      return field.read(null_value, record);
    default:
      return {};
  }
}

template <class R>
Read<R> read_members(const Value& v, const RecordSpec<R>& spec, R record) {
  const auto& fields = spec.fields;
  if (spec.order == Order::Declared) {
    for (const auto& f : fields) {
      const Value* found = nullptr;
      for (const auto& [key, member] : v.items()) {
        if (f.name != key) continue;
        if (found) return std::unexpected(duplicate_field(f.name));
        found = &member;
      }
      auto r = found ? f.read(*found, record) : read_absent(f, record);
      if (!r) return std::unexpected(std::move(r.error()));
    }
    return record;
  }
  std::vector<bool> met(fields.size(), false);
  for (const auto& [key, member] : v.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != key) continue;
      if (met[i]) return std::unexpected(duplicate_field(fields[i].name));
      met[i] = true;
      if (auto r = fields[i].read(member, record); !r) return std::unexpected(std::move(r.error()));
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!met[i])
      if (auto r = read_absent(fields[i], record); !r) return std::unexpected(std::move(r.error()));
  return record;
}
}  // namespace detail

// A field that stores the result of `Reader` (Value → Read<T>) in `Member`.
// record_value writes it back with `Writer` (T → Value) when one is given,
// else by itself when its type is a plain JSON one (see writable), else not.
// With Absent::LeftOut an absent value (see Absent) is not written at all.
// A field of record R whose member `Member` R may have from a base.
template <class R, auto Member, auto Reader, auto Writer = nullptr>
constexpr Field<R> member_field(std::string_view name, Presence presence,
                                Absent absent = Absent::Written) {
  using T = typename detail::member_of<decltype(Member)>::type;
  bool (*is_absent)(const R&) = nullptr;
  if (absent == Absent::LeftOut)
    is_absent = [](const R& r) { return detail::is_absent(r.*Member); };
  Value (*write)(const R&) = nullptr;
  if constexpr (!std::is_null_pointer_v<decltype(Writer)>)
    write = [](const R& r) { return Value(Writer(r.*Member)); };
  else if constexpr (detail::writable<T>())
    write = [](const R& r) { return detail::to_value(r.*Member); };
  return Field<R>{name, presence,
                  [](const Value& v, R& r) -> std::expected<void, Error> {
                    auto x = Reader(v);
                    if (!x) return std::unexpected(std::move(x.error()));
                    r.*Member = std::move(*x);
                    return {};
                  },
                  write, is_absent};
}

// A field of the record that declares `Member`.
template <auto Member, auto Reader, auto Writer = nullptr>
constexpr auto field(std::string_view name, Presence presence, Absent absent = Absent::Written) {
  using R = typename detail::member_of<decltype(Member)>::record;
  return member_field<R, Member, Reader, Writer>(name, presence, absent);
}

// `record` arrives holding every default; fields not met keep them.
template <class R>
Read<R> read_record(const Value& v, const RecordSpec<R>& spec, R record = R{}) {
  if (v.is_object()) return detail::read_members(v, spec, std::move(record));
  if (v.is_array()) return detail::read_elements(v, 0, spec, std::move(record));
  return std::unexpected(type_error(v, spec.type_text));
}

namespace detail {
// A table's names are its record's keys, each once: appended, not looked up.
template <class R>
void write_fields(Value& out, const R& record, const RecordSpec<R>& spec) {
  for (const auto& f : spec.fields)
    if (f.write && !(f.absent && f.absent(record)))
      append_member(out, std::string(f.name), f.write(record));
}
}  // namespace detail

// The record's fields that have a writer, in declared order, as one object.
template <class R>
Value record_value(const R& record, const RecordSpec<R>& spec) {
  Value out = Value::object();
  detail::write_fields(out, record, spec);
  return out;
}

// The record's fields by a further table, after those `out` holds: members
// that an older reader skips.
template <class R>
void append_fields(Value& out, const R& record, const RecordSpec<R>& spec) {
  detail::write_fields(out, record, spec);
}

// Each record of a list by `Write`, in the list's order.
template <auto Write, class R>
Value list_value(const std::vector<R>& list) {
  Value out = Value::array();
  for (const auto& x : list) out.push_back(Write(x));
  return out;
}

// The type word of a tagged record and what its errors call it.
struct TagSpec {
  std::string_view type_text;               // "enum Change": neither object nor array
  std::string_view tag;                     // "kind": the word's member in the object form
  std::string_view word_text;               // "a change kind": what an empty array lacks
  std::span<const std::string_view> words;  // one a type, in the types' order
};

// A tagged record read as V, whose `value` variant holds the types of the
// specs in the order of `tag.words`, each read by its own spec. Errors, in
// this order: neither form: invalid type: <found>, expected <type text>; an
// object without the tag: missing field `<tag>`; an empty array: invalid
// length 0, expected <word text>; a word that is no string: invalid type:
// <found>, expected a string; an unknown word: unknown variant; then the
// type's own record, read from the object itself (the tag is skipped as
// unknown) or from the array's elements after the word.
template <class V, class... Rs>
Read<V> read_tagged(const Value& v, const TagSpec& tag, const RecordSpec<Rs>&... specs) {
  // V holds one of its types in `value`: the specs must name them in order.
  static_assert(std::is_same_v<decltype(V::value), std::variant<Rs...>>);
  const Value* word = nullptr;
  if (v.is_object()) {
    auto it = v.find(tag.tag);
    if (it == v.end()) return std::unexpected(missing_field(tag.tag));
    word = &*it;
  } else if (v.is_array()) {
    if (v.empty()) return std::unexpected(length_error(0, tag.word_text));
    word = &v[0];
  } else {
    return std::unexpected(type_error(v, tag.type_text));
  }
  if (!word->is_string()) return std::unexpected(type_error(*word, "a string"));
  const auto& text = word->get_ref<const std::string&>();
  std::size_t type = 0;
  while (type < tag.words.size() && tag.words[type] != text) ++type;
  if (type == tag.words.size()) return std::unexpected(unknown_variant(text, tag.words));

  std::optional<Read<V>> out;
  std::size_t index = 0;
  auto read_one = [&](const auto& spec) {
    if (index++ != type) return;
    using R = typename std::remove_cvref_t<decltype(spec)>::Record;
    auto r =
        v.is_object() ? detail::read_members(v, spec, R{}) : detail::read_elements(v, 1, spec, R{});
    if (r)
      out = V{std::move(*r)};
    else
      out = std::unexpected(std::move(r.error()));
  };
  (read_one(specs), ...);
  if (!out) return std::unexpected(unknown_variant(text, tag.words));  // more words than types
  return std::move(*out);
}

namespace detail {
template <class V, std::size_t... I, class... Rs>
void write_alternative(Value& out, const V& v, std::index_sequence<I...>,
                       const RecordSpec<Rs>&... specs) {
  ((v.value.index() == I ? write_fields(out, std::get<I>(v.value), specs) : void()), ...);
}
}  // namespace detail

// A tagged record as read_tagged reads it: an object with the type word under
// the tag first, then that type's fields by its own spec.
template <class V, class... Rs>
Value write_tagged(const V& v, const TagSpec& tag, const RecordSpec<Rs>&... specs) {
  static_assert(std::is_same_v<decltype(V::value), std::variant<Rs...>>);
  Value out = Value::object();
  append_member(out, std::string(tag.tag), Value(std::string(tag.words[v.value.index()])));
  detail::write_alternative(out, v, std::index_sequence_for<Rs...>{}, specs...);
  return out;
}

}  // namespace orvel::json
