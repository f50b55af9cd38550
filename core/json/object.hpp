#pragma once
// Ordered-object edits that keep the other members where they stand.
#include <optional>
#include <string_view>

#include "core/json/value.hpp"

namespace orvel::json {

// Takes the member out, closing the gap; nothing when absent (or not an object).
std::optional<Value> remove_key(Value& object, std::string_view key);

// A new object with the same members, stably ordered by the keys' UTF-8
// bytes. Nested objects keep their own order.
Value sort_keys(Value object);

}  // namespace orvel::json
