#include "core/client/options_merge.hpp"

#include <set>

#include "core/client/options.hpp"

namespace orvel::client {
namespace {

const json::Value* member(const std::optional<json::Value>& object, const std::string& key) {
  if (!object) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

// Every key of both sides once, in byte order, so the result's order does
// not depend on either file's.
std::set<std::string> all_keys(const json::Value& a, const std::optional<json::Value>& b) {
  std::set<std::string> keys;
  for (const auto& [k, v] : a.items()) keys.insert(k);
  if (b)
    for (const auto& [k, v] : b->items()) keys.insert(k);
  return keys;
}

std::optional<json::Value> parse_other(std::optional<std::string_view> bytes) {
  if (!bytes) return std::nullopt;
  auto v = parse_options(*bytes);
  if (!v) return std::nullopt;
  return std::move(*v);
}

}  // namespace

bool part_key_filter(changes::PartSet parts, std::string_view key) {
  if (key == "hotkeyOptions") return parts.contains(changes::Part::Hotkeys);
  if (key == "deviceCookieOptions" || key == "clientWindowOptions") return false;
  return parts.contains(changes::Part::Options);
}

std::expected<std::string, CoreError> merge_options(std::string_view local_bytes,
                                                    std::optional<std::string_view> cloud_bytes,
                                                    const KeyFilter& chosen) {
  auto parsed = parse_options(local_bytes);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const std::optional<json::Value> local = std::move(*parsed);
  const auto cloud = parse_other(cloud_bytes);

  json::Value out = json::Value::object();
  for (const auto& key : all_keys(*local, cloud)) {
    const json::Value* value = nullptr;
    if (key == "deviceCookieOptions") continue;
    if (key == "news" || key == "survey" || key == "clientWindowOptions")
      value = member(local, key);
    else
      value = chosen(key) ? member(local, key) : member(cloud, key);
    if (value) out[key] = *value;
  }
  return options_to_pretty_json_capped(out, local_bytes.size() + cloud_bytes.value_or("").size());
}

std::expected<std::string, CoreError> merge_incoming_options(
    std::string_view incoming_bytes, std::optional<std::string_view> local_bytes,
    const KeyFilter& chosen) {
  auto parsed = parse_options(incoming_bytes);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const std::optional<json::Value> incoming = std::move(*parsed);
  const auto local = parse_other(local_bytes);

  json::Value out = json::Value::object();
  for (const auto& key : all_keys(*incoming, local)) {
    const json::Value* value = nullptr;
    if (key == "deviceCookieOptions") {
      value = member(local, key);
    } else if (key == "clientWindowOptions") {
      value = member(local, key);
      if (!value) value = member(incoming, key);
    } else {
      const json::Value* in = chosen(key) ? member(incoming, key) : nullptr;
      value = in ? in : member(local, key);
    }
    if (value) out[key] = *value;
  }
  return options_to_pretty_json_capped(out,
                                       incoming_bytes.size() + local_bytes.value_or("").size());
}

}  // namespace orvel::client
