/*
 * Turns the page's sign-in, sign-out and credential calls into server requests. Login and
 * registration use a fresh client and end in signed_in_as, which hands that client to the service
 * only once the server has accepted. Password recovery also uses a fresh client but signs nobody
 * in, while password and e-mail changes go through the signed-in call's client.
 */
#include "app/commands/account_commands.hpp"

#include "core/api/account.hpp"
#include "core/text/text.hpp"
#include "service/sign_in.hpp"

namespace orvel::commands {

namespace {

// A successful sign-in through the call's client makes it the service's own.
ApiResult signed_in_as(FreshClientCall& call, std::expected<api::Login, api::ApiError> login) {
  // A refused sign-in returns before finish_sign_in, so the service is not touched.
  if (!login) return std::unexpected(std::move(login.error()));
  // The client is moved into the service here, so call.client must not be used afterwards.
  return service::sign_in_reply_to_value(
      service::finish_sign_in(call.service, login->user, std::move(call.client)));
}

}  // namespace

ApiResult login_body(FreshClientCall& call, std::string login, std::string password,
                     std::optional<std::string> otp) {
  const std::string device = call.service.settings().device_name;
  // Trimming only tests for blankness: "  " becomes none, while " 123 " keeps its spaces.
  if (otp && text::trim(*otp).empty()) otp.reset();
  return signed_in_as(call, api::post_login(call.client, text::trim(login), password, otp, device));
}

ApiResult register_body(FreshClientCall& call, std::string name, std::string email,
                        std::string password, std::optional<std::string> invite) {
  const std::string device = call.service.settings().device_name;
  if (invite) {
    // Trimming must come before the emptiness test, or "  " would be sent as an invitation.
    invite = text::trim(*invite);
    if (invite->empty()) invite.reset();
  }
  return signed_in_as(call, api::post_register(call.client, text::trim(name), text::trim(email),
                                               password, device, invite));
}

ApiResult forgot_password_body(FreshClientCall& call, std::string login, std::string lang) {
  return as_null(api::post_password_forgot(call.client, text::trim(login), lang));
}

ApiResult reset_password_body(FreshClientCall& call, std::string login, std::string code,
                              std::string password) {
  return as_null(
      api::post_password_reset(call.client, text::trim(login), text::trim(code), password));
}

Result logout_body(LogoutCall& call) {
  // The request precedes the local sign-out; without a client it is skipped and the sign-out still
  // happens.
  if (call.client) (void)api::post_logout(*call.client);
  service::sign_out(call.service);
  return json::Value();
}

ApiResult change_password_body(const SignedInCall& call, std::string old_password,
                               std::string new_password) {
  return as_null(api::post_account_password(call.client, old_password, new_password));
}

ApiResult change_email_body(const SignedInCall& call, std::string password, std::string email) {
  return as_null(api::post_account_email(call.client, password, text::trim(email)));
}

}  // namespace orvel::commands
