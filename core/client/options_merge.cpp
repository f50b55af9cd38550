#include "core/client/options_merge.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/client/options.hpp"
#include "core/client/options_keys.hpp"
#include "core/json/object.hpp"

namespace orvel::client {
namespace {

// The members of a parsed object by key, for one walk over both sides in
// byte order (the result's order then depends on neither file's). Keys are
// unique: the parse keeps one member per key.
using Members = std::vector<std::pair<std::string_view, json::Value*>>;

Members sorted_members(json::Value* object) {
  Members out;
  if (!object || !object->is_object()) return out;
  out.reserve(object->size());
  for (auto& [key, value] : object->items()) out.emplace_back(key, &value);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// Every key of both sides once, in byte order; `pick` chooses the member
// the result takes (or none) from the first side's and the second's, either
// of which may be missing. Chosen values are moved, never copied: the parsed
// files are the merge's own.
template <class Pick>
json::Value merge_walk(json::Value& first, json::Value* second, Pick pick) {
  const Members a = sorted_members(&first), b = sorted_members(second);
  json::Value out = json::Value::object();
  out.get_ptr<json::Value::object_t*>()->reserve(a.size() + b.size());
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    std::string_view key;
    json::Value *in_a = nullptr, *in_b = nullptr;
    if (j == b.size() || (i < a.size() && a[i].first <= b[j].first)) {
      key = a[i].first;
      in_a = a[i++].second;
      if (j < b.size() && b[j].first == key) in_b = b[j++].second;
    } else {
      key = b[j].first;
      in_b = b[j++].second;
    }
    if (json::Value* taken = pick(key, in_a, in_b))
      json::append_member(out, std::string(key), std::move(*taken));
  }
  return out;
}

std::optional<json::Value> parse_other(std::optional<std::string_view> bytes) {
  if (!bytes) return std::nullopt;
  auto v = parse_options(*bytes);
  if (!v) return std::nullopt;
  return std::move(*v);
}

json::Value* or_null(std::optional<json::Value>& v) { return v ? &*v : nullptr; }

}  // namespace

std::expected<std::string, CoreError> merge_options(std::string_view local_bytes,
                                                    std::optional<std::string_view> cloud_bytes,
                                                    const KeyFilter& chosen) {
  auto local = parse_options(local_bytes);
  if (!local) return std::unexpected(std::move(local.error()));
  auto cloud = parse_other(cloud_bytes);
  json::Value out = merge_walk(*local, or_null(cloud),
                               [&](std::string_view key, json::Value* here, json::Value* there) {
                                 if (is_never_stored_key(key))
                                   return static_cast<json::Value*>(nullptr);
                                 if (is_always_local_key(key)) return here;
                                 return chosen(key) ? here : there;
                               });
  return options_to_pretty_json_capped(out, local_bytes.size() + cloud_bytes.value_or("").size());
}

std::expected<std::string, CoreError> merge_incoming_options(
    std::string_view incoming_bytes, std::optional<std::string_view> local_bytes,
    const KeyFilter& chosen) {
  auto incoming = parse_options(incoming_bytes);
  if (!incoming) return std::unexpected(std::move(incoming.error()));
  auto local = parse_other(local_bytes);
  json::Value out = merge_walk(*incoming, or_null(local),
                               [&](std::string_view key, json::Value* in, json::Value* here) {
                                 if (key == kDeviceCookieKey) return here;
                                 if (key == kClientWindowKey) return here ? here : in;
                                 return chosen(key) && in ? in : here;
                               });
  return options_to_pretty_json_capped(out,
                                       incoming_bytes.size() + local_bytes.value_or("").size());
}

}  // namespace orvel::client
