/*
 * Serves the profiles screen by joining the server's list of profiles with the one setting kept
 * here, the id of the followed profile. That setting decides what "current" says, whether a rename
 * also updates the published status, and whether a deletion is refused.
 */
#include "app/commands/profile_commands.hpp"

#include "core/api/profiles.hpp"
#include "core/text/text.hpp"

namespace orvel::commands {

ApiResult profiles_body(const SignedInCall& call) {
  auto reply = api::get_profiles(call.client);
  if (!reply) return std::unexpected(std::move(reply.error()));
  // Read after the request: the server's own "current" is not ours.
  const auto current = call.service.settings().profile;
  json::Value v = json::Value::object();
  v["profiles"] = api::profiles_to_json(reply->profiles);
  v["current"] = current ? json::Value(*current) : json::Value();
  return v;
}

ApiResult duplicate_profile_body(const SignedInCall& call, std::int64_t id, std::string name) {
  auto copy = api::post_profile(call.client, name, id);
  if (!copy) return std::unexpected(std::move(copy.error()));
  return json::Value(*copy);
}

ApiResult rename_profile_body(const SignedInCall& call, std::int64_t id, std::string name) {
  if (auto renamed = api::post_profile_rename(call.client, id, name); !renamed)
    return std::unexpected(std::move(renamed.error()));
  // Reached only once the server has accepted the rename, so a refused one leaves the shown name
  // alone. With no followed profile the empty setting equals no id and nothing is published.
  if (call.service.settings().profile == id) {
    std::string local = text::trim(name);
    call.service.publish([&](service::ServiceState& state) {
      state.profile = service::ProfileRef{id, std::move(local)};
    });
  }
  return json::Value();
}

std::optional<service::UiError> delete_profile_refusal(service::Service& service, std::int64_t id) {
  // An empty setting matches no id, so without a followed profile no deletion is refused here.
  if (service.settings().profile == id) return service::UiError{"profile_in_use", ""};
  return std::nullopt;
}

ApiResult delete_profile_body(const SignedInCall& call, std::int64_t id) {
  return as_null(api::post_profile_delete(call.client, id));
}

}  // namespace orvel::commands
