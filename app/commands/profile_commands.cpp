#include "app/commands/profile_commands.hpp"

#include "app/commands/frame.hpp"
#include "core/api/profiles.hpp"
#include "core/text/text.hpp"
#include "service/sign_in.hpp"

namespace orvel::commands {

Result profiles_body(service::Service& service) {
  return signed_in(service,
                   [&](const api::ApiClient& c) -> std::expected<json::Value, api::ApiError> {
                     auto reply = api::get_profiles(c);
                     if (!reply) return std::unexpected(std::move(reply.error()));
                     // Read after the request: the server's own "current" is not ours.
                     const auto current = service.settings().profile;
                     json::Value v = json::Value::object();
                     v["profiles"] = api::profiles_to_json(reply->profiles);
                     v["current"] = current ? json::Value(*current) : json::Value();
                     return v;
                   });
}

Result duplicate_profile_body(service::Service& service, std::int64_t id, std::string name) {
  return signed_in(service,
                   [&](const api::ApiClient& c) -> std::expected<json::Value, api::ApiError> {
                     auto copy = api::post_profile(c, name, id);
                     if (!copy) return std::unexpected(std::move(copy.error()));
                     return json::Value(*copy);
                   });
}

Result rename_profile_body(service::Service& service, std::int64_t id, std::string name) {
  auto renamed = signed_in(service, [&](const api::ApiClient& c) {
    return as_null(api::post_profile_rename(c, id, name));
  });
  if (!renamed) return renamed;
  if (service.settings().profile == id) {
    std::string local = text::trim(name);
    service.publish([&](service::ServiceState& state) {
      state.profile = service::ProfileRef{id, std::move(local)};
    });
  }
  return json::Value();
}

Result delete_profile_body(service::Service& service, std::int64_t id) {
  if (service.settings().profile == id)
    return std::unexpected(service::UiError{"profile_in_use", ""});
  return signed_in(
      service, [&](const api::ApiClient& c) { return as_null(api::post_profile_delete(c, id)); });
}

}  // namespace orvel::commands
