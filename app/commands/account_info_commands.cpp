/*
 * Fetches the account record or the device list through the signed-in client and turns the parsed
 * reply back into JSON for the page, handing an API error on as it came; revoking sends just the
 * device's id.
 */
#include "app/commands/account_info_commands.hpp"

#include "core/api/account.hpp"
#include "core/api/records.hpp"

namespace orvel::commands {

ApiResult me_body(const SignedInCall& call) {
  auto me = api::get_me(call.client);
  if (!me) return std::unexpected(std::move(me.error()));
  return api::to_json(*me);
}

ApiResult devices_body(const SignedInCall& call) {
  auto devices = api::get_devices(call.client);
  if (!devices) return std::unexpected(std::move(devices.error()));
  return api::devices_to_json(*devices);
}

ApiResult revoke_device_body(const SignedInCall& call, std::int64_t id) {
  return as_null(api::post_device_revoke(call.client, id));
}

}  // namespace orvel::commands
