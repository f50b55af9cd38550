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
  Value sorted = Value::object();
  for (auto& [key, member] : entries) sorted[key] = std::move(member);
  return sorted;
}

}  // namespace orvel::json
