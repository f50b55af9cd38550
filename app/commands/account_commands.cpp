#include "app/commands/account_commands.hpp"

#include "app/commands/frame.hpp"
#include "core/api/account.hpp"
#include "core/text/text.hpp"
#include "service/sign_in.hpp"

namespace orvel::commands {

namespace {

// A successful sign-in through `client` becomes the service's own.
Result signed_in_as(service::Service& service, std::expected<api::Login, api::ApiError> login,
                    api::ApiClient client) {
  if (!login) return std::unexpected(service::api_error_to_ui(login.error()));
  return service::sign_in_reply_to_value(
      service::finish_sign_in(service, login->user, std::move(client)));
}

}  // namespace

Result login_body(service::Service& service, std::string login, std::string password,
                  std::optional<std::string> otp) {
  api::ApiClient client = service::make_api_client(service, std::nullopt);
  const std::string device = service.settings().device_name;
  if (otp && text::trim(*otp).empty()) otp.reset();
  auto reply = api::post_login(client, text::trim(login), password, otp, device);
  return signed_in_as(service, std::move(reply), std::move(client));
}

Result register_body(service::Service& service, std::string name, std::string email,
                     std::string password, std::optional<std::string> invite) {
  api::ApiClient client = service::make_api_client(service, std::nullopt);
  const std::string device = service.settings().device_name;
  if (invite) {
    invite = text::trim(*invite);
    if (invite->empty()) invite.reset();
  }
  auto reply =
      api::post_register(client, text::trim(name), text::trim(email), password, device, invite);
  return signed_in_as(service, std::move(reply), std::move(client));
}

Result forgot_password_body(service::Service& service, std::string login, std::string lang) {
  return fresh_client(service, [&](api::ApiClient& c) {
    return as_null(api::post_password_forgot(c, text::trim(login), lang));
  });
}

Result reset_password_body(service::Service& service, std::string login, std::string code,
                           std::string password) {
  return fresh_client(service, [&](api::ApiClient& c) {
    return as_null(api::post_password_reset(c, text::trim(login), text::trim(code), password));
  });
}

Result logout_body(service::Service& service) {
  if (auto shared = service::api_client_of(service)) {
    // A client of its own, so the shared one is never left without its token
    // while another body still uses it.
    api::ApiClient client = service::make_api_client(service, (*shared)->token);
    (void)api::post_logout(client);
  }
  service::sign_out(service);
  return json::Value();
}

Result change_password_body(service::Service& service, std::string old_password,
                            std::string new_password) {
  return signed_in(service, [&](const api::ApiClient& c) {
    return as_null(api::post_account_password(c, old_password, new_password));
  });
}

Result change_email_body(service::Service& service, std::string password, std::string email) {
  return signed_in(service, [&](const api::ApiClient& c) {
    return as_null(api::post_account_email(c, password, text::trim(email)));
  });
}

}  // namespace orvel::commands
