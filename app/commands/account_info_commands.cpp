#include "app/commands/account_info_commands.hpp"

#include "app/commands/frame.hpp"
#include "core/api/account.hpp"
#include "core/api/records.hpp"

namespace orvel::commands {

Result me_body(service::Service& service) {
  return signed_in(service,
                   [](const api::ApiClient& c) -> std::expected<json::Value, api::ApiError> {
                     auto me = api::get_me(c);
                     if (!me) return std::unexpected(me.error());
                     return api::to_json(*me);
                   });
}

Result devices_body(service::Service& service) {
  return signed_in(service,
                   [](const api::ApiClient& c) -> std::expected<json::Value, api::ApiError> {
                     auto devices = api::get_devices(c);
                     if (!devices) return std::unexpected(devices.error());
                     return api::devices_to_json(*devices);
                   });
}

Result revoke_device_body(service::Service& service, std::int64_t id) {
  return signed_in(
      service, [id](const api::ApiClient& c) { return as_null(api::post_device_revoke(c, id)); });
}

}  // namespace orvel::commands
