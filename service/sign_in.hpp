#pragma once
// The service's side of signing in and out, and the forced sign-out when the
// server refuses the sign-in token.
#include <expected>
#include <string>

#include "core/api/api_error.hpp"
#include "core/json/value.hpp"
#include "service/service.hpp"
#include "service/ui_error.hpp"

namespace orvel::service {

// The answer of the commands that sign in.
struct SignInReply {
  std::string user;
  bool needs_profile = false;
};
// {"user", "needs_profile"}.
json::Value sign_in_reply_to_value(const SignInReply& reply);

// The held client, or "unauthorized" with no detail while signed out.
std::expected<SharedClient, UiError> api_client_of(const Service& service);

// The error of a call made with `used` (the service's client at the time):
// an HTTP 401 whose code is exactly "unauthorized" first signs out (when
// `used` is still the held client), then the error is mapped as usual.
UiError check_401(Service& service, const SharedClient& used, const api::ApiError& error);

// After the server accepted a sign-in through `client` (which now carries
// the token): keeps the token, records the user, reads the account's chosen
// parts, installs the client and asks the work line for a cycle. A previous
// user of another name loses their stored token. Never fails.
SignInReply finish_sign_in(Service& service, const std::string& user, api::ApiClient client);

// Forgets the profile, the user and their stored token, and drops the client;
// publishes twice, the signed-out status carrying `forced` as its signed_out
// mark. Never fails.
void sign_out(Service& service, bool forced = false);

// sign_out with the mark that the server ended the sign-in; only when the
// client whose request was refused is still the held one, so a late refusal
// of an earlier session cannot sign out the one that replaced it.
void sign_out_on_401(Service& service, const SharedClient& failed);

}  // namespace orvel::service
