/*
 * Each body makes one account call through the signed-in client and shapes the outcome as the
 * command's JSON answer. Setup also draws the QR picture locally, so it can fail with the code
 * "local" after the server has already answered.
 */
#include "app/commands/totp_commands.hpp"

#include "app/commands/qr_svg.hpp"
#include "core/api/account.hpp"
#include "core/text/text.hpp"

namespace orvel::commands {

ApiResult totp_setup_body(const SignedInCall& call) {
  auto setup = api::post_2fa_setup(call.client);
  if (!setup) return std::unexpected(std::move(setup.error()));
  // The picture is drawn before the moves below, which leave the strings in setup unspecified.
  auto picture = qr_svg(setup->uri);
  if (!picture) return std::unexpected(service::UiError{"local", std::move(picture.error())});
  json::Value answer = json::Value::object();
  answer["secret"] = std::move(setup->secret);
  answer["uri"] = std::move(setup->uri);
  answer["qr_svg"] = std::move(picture->svg);
  return answer;
}

ApiResult totp_enable_body(const SignedInCall& call, std::string code) {
  auto codes = api::post_2fa_enable(call.client, text::trim(code));
  if (!codes) return std::unexpected(std::move(codes.error()));
  return json::Value(*codes);
}

ApiResult totp_disable_body(const SignedInCall& call, std::string password, std::string code) {
  return as_null(api::post_2fa_disable(call.client, password, text::trim(code)));
}

}  // namespace orvel::commands
