#include "core/json/object.hpp"

#include <algorithm>

namespace orvel::json {

std::optional<Value> remove_key(Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  Value::object_t::Container& members = *object.get_ptr<Value::object_t*>();
  auto it =
      std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
  if (it == members.end()) return std::nullopt;
  Value removed = std::move(it->second);
  object.get_ptr<Value::object_t*>()->erase(it);
  return removed;
}

Value sort_keys(Value object) {
  if (!object.is_object()) return object;
  std::vector<std::pair<std::string, Value>> entries;
  entries.reserve(object.size());
  for (auto& [key, member] : object.items()) entries.emplace_back(key, std::move(member));
  // std::string compares as unsigned char, i.e. by UTF-8 bytes.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Built in place: equal keys stand together after the stable sort, and
  // the later value takes the first one's place, as assignment would.
  Value sorted = Value::object();
  Value::object_t::Container& members = *sorted.get_ptr<Value::object_t*>();
  members.reserve(entries.size());
  for (auto& [key, member] : entries) {
    if (!members.empty() && members.back().first == key)
      members.back().second = std::move(member);
    else
      members.emplace_back(std::move(key), std::move(member));
  }
  return sorted;
}

Value& append_member(Value& object, std::string key, Value value) {
  if (!object.is_object()) object = Value::object();
  Value::object_t::Container& members = *object.get_ptr<Value::object_t*>();
  if (members.size() == members.capacity()) {
    // A member's key is const, so a growing vector would copy each member
    // whole, values and all: an object of large records would be copied
    // over at each growth. The keys are copied here and the values moved.
    Value::object_t::Container grown;
    grown.reserve(std::max<std::size_t>(4, 2 * members.size()));
    for (auto& [k, v] : members) grown.emplace_back(k, std::move(v));
    members.swap(grown);
  }
  return members.emplace_back(std::move(key), std::move(value)).second;
}

namespace {
// Below this, a linear search is as fast as building an index.
constexpr std::size_t kIndexFrom = 16;
}  // namespace

MemberIndex::MemberIndex(const Value& object) : object_(&object) {
  if (!object.is_object() || object.size() < kIndexFrom) return;
  index_.reserve(object.size());
  for (const auto& [key, member] : object.items()) index_.emplace(key, &member);
}

const Value* MemberIndex::find(std::string_view key) const {
  if (!index_.empty()) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : it->second;
  }
  if (!object_->is_object()) return nullptr;
  for (const auto& [k, member] : object_->items())
    if (k == key) return &member;
  return nullptr;
}

}  // namespace orvel::json
