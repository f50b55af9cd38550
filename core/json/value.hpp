#pragma once
// The one JSON value type of the program: member order is kept as read,
// inserted and written. Never compare two of these with `==` (use json_equal)
// and never write one with dump() (use write.hpp).
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace orvel::json {

using Value = nlohmann::ordered_json;

// A reader's description of why a text or a value was refused.
struct Error {
  std::string message;
};

// An optional value as JSON: none is null, never a member left out; a value
// is what `write` makes of it (by default the value itself).
template <class T, class Write = std::identity>
Value or_null(const std::optional<T>& x, Write write = {}) {
  if (!x) return Value(nullptr);
  return Value(std::invoke(write, *x));
}

}  // namespace orvel::json
