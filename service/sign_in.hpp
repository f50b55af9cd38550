#pragma once
// The service's side of signing in and out: the profile a signed-in
// computer follows, and the forced sign-out when the server refuses the
// sign-in token. The sync cycle builds on it; nothing here reaches up to
// the cycle or the work line.
#include <cstdint>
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

// The two rules that end a sign-in when the server refuses the token. Both
// sign out only while `used` (the client the failed call was made with) is
// still the held one, and both answer the error mapped as usual.
//
// A page command's call: an HTTP 401 whose code is exactly "unauthorized".
// The user sees the answer, and the same code with another status (a 403
// of one route) is that route's refusal, not the end of the sign-in.
UiError check_401(Service& service, const SharedClient& used, const api::ApiError& error);
// The work line's call (a cycle's sync, a line request): the code
// "unauthorized" alone, whatever the HTTP status. The line runs on its own
// timers, where a refused token would be tried again at every cycle with
// nobody to see the error; its requests from the page keep the line's rule.
UiError check_line_error(Service& service, const SharedClient& used,
                         const engine::EngineError& error);

// True when a profile is followed at the end and a cycle may sync. Runs on
// the work line and on sign-in threads; a lock of its own lets one run at a
// time, so two runs cannot both create a first profile. It is taken before
// any of the service's locks and held across the server calls.
bool resolve_profile(Service& service);

// Follows the profile: saved in the settings and shown in the status.
void set_profile(Service& service, std::int64_t id, std::string name);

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
