#include "core/client/options_merge.hpp"

#include <set>

#include "core/client/options.hpp"

namespace orvel::client {
namespace {

const json::Value* member(const std::optional<json::MemberIndex>& index, const std::string& key) {
  return index ? index->find(key) : nullptr;
}

std::optional<json::MemberIndex> index_of(const std::optional<json::Value>& object) {
  if (!object) return std::nullopt;
  return json::MemberIndex(*object);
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
  const std::optional<json::Value> local_object = std::move(*parsed);
  const auto cloud_object = parse_other(cloud_bytes);
  const auto local = index_of(local_object);
  const auto cloud = index_of(cloud_object);

  json::Value out = json::Value::object();
  for (const auto& key : all_keys(*local_object, cloud_object)) {
    const json::Value* value = nullptr;
    if (key == "deviceCookieOptions") continue;
    if (key == "news" || key == "survey" || key == "clientWindowOptions")
      value = member(local, key);
    else
      value = chosen(key) ? member(local, key) : member(cloud, key);
    if (value) json::append_member(out, key, *value);
  }
  return options_to_pretty_json_capped(out, local_bytes.size() + cloud_bytes.value_or("").size());
}

std::expected<std::string, CoreError> merge_incoming_options(
    std::string_view incoming_bytes, std::optional<std::string_view> local_bytes,
    const KeyFilter& chosen) {
  auto parsed = parse_options(incoming_bytes);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const std::optional<json::Value> incoming_object = std::move(*parsed);
  const auto local_object = parse_other(local_bytes);
  const auto incoming = index_of(incoming_object);
  const auto local = index_of(local_object);

  json::Value out = json::Value::object();
  for (const auto& key : all_keys(*incoming_object, local_object)) {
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
    if (value) json::append_member(out, key, *value);
  }
  return options_to_pretty_json_capped(out,
                                       incoming_bytes.size() + local_bytes.value_or("").size());
}

}  // namespace orvel::client
