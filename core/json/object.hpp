#pragma once
// Ordered-object edits that keep the other members where they stand.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json/value.hpp"

namespace orvel::json {

// Takes the member out, closing the gap; nothing when absent (or not an object).
std::optional<Value> remove_key(Value& object, std::string_view key);

// A new object with the same members, stably ordered by the keys' UTF-8
// bytes. Nested objects keep their own order.
Value sort_keys(Value object);

// Appends a member without looking for its key: the caller knows it is new.
// (Assigning through operator[] looks the key up member by member, which
// makes building a large object quadratic.) Answers the member's value.
Value& append_member(Value& object, std::string key, Value value);

// Key → member of one object, for operations that look up many keys: the
// ordered map itself searches its members one by one. A repeated key finds
// its first member, as find() does. The object must outlive the index and
// keep its members.
class MemberIndex {
 public:
  explicit MemberIndex(const Value& object);
  const Value* find(std::string_view key) const;

 private:
  const Value* object_;
  std::unordered_map<std::string_view, const Value*> index_;  // built past a few members
};

}  // namespace orvel::json
