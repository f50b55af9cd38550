#include "app/commands/character_commands.hpp"

#include "app/commands/frame.hpp"
#include "core/api/profiles.hpp"
#include "core/api/records.hpp"

namespace orvel::commands {

namespace {

template <class T>
std::expected<json::Value, api::ApiError> record(const std::expected<T, api::ApiError>& r) {
  if (!r) return std::unexpected(r.error());
  return json::Value(api::to_json(*r));
}

}  // namespace

Result characters_body(service::Service& service) {
  return signed_in(service, [](const api::ApiClient& c) { return record(api::get_characters(c)); });
}

Result verify_character_body(service::Service& service, std::string name) {
  return signed_in(service, [&](const api::ApiClient& c) {
    return record(api::post_character_verify(c, name));
  });
}

Result check_character_body(service::Service& service, std::string name) {
  return signed_in(
      service, [&](const api::ApiClient& c) { return record(api::post_character_check(c, name)); });
}

Result remove_character_body(service::Service& service, std::string name) {
  return signed_in(service,
                   [&](const api::ApiClient& c) -> std::expected<json::Value, api::ApiError> {
                     auto ok = api::post_character_remove(c, name);
                     if (!ok) return std::unexpected(ok.error());
                     return json::Value(*ok);
                   });
}

}  // namespace orvel::commands
