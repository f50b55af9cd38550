#include "app/commands/totp_commands.hpp"

#include "app/commands/frame.hpp"
#include "app/commands/qr_svg.hpp"
#include "core/api/account.hpp"
#include "core/text/text.hpp"

namespace orvel::commands {

Result totp_setup_body(service::Service& service) {
  auto client = service::api_client_of(service);
  if (!client) return std::unexpected(std::move(client.error()));
  auto setup = api::post_2fa_setup(**client);
  if (!setup) return std::unexpected(service::check_401(service, *client, setup.error()));
  auto picture = qr_svg(setup->uri);
  if (!picture) return std::unexpected(service::UiError{"local", std::move(picture.error())});
  json::Value answer = json::Value::object();
  answer["secret"] = std::move(setup->secret);
  answer["uri"] = std::move(setup->uri);
  answer["qr_svg"] = std::move(picture->svg);
  return answer;
}

Result totp_enable_body(service::Service& service, std::string code) {
  return signed_in(service,
                   [&](const api::ApiClient& c) -> std::expected<json::Value, api::ApiError> {
                     auto codes = api::post_2fa_enable(c, text::trim(code));
                     if (!codes) return std::unexpected(codes.error());
                     return json::Value(*codes);
                   });
}

Result totp_disable_body(service::Service& service, std::string password, std::string code) {
  return signed_in(service, [&](const api::ApiClient& c) {
    return as_null(api::post_2fa_disable(c, password, text::trim(code)));
  });
}

}  // namespace orvel::commands
