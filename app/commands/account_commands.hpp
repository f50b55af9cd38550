#pragma once
// Signing in and out, password reset and the account's password and e-mail.
#include <optional>
#include <string>

#include "app/commands/frame.hpp"

namespace orvel::commands {

// Fresh-client bodies. The login is trimmed; the one-time code is none when
// absent or blank, and otherwise sent as typed; the password is never
// trimmed. A sign-in the server accepts makes the call's client the
// service's own.
ApiResult login_body(FreshClientCall& call, std::string login, std::string password,
                     std::optional<std::string> otp);
// Name, e-mail and invitation trimmed; an empty invitation is none.
ApiResult register_body(FreshClientCall& call, std::string name, std::string email,
                        std::string password, std::optional<std::string> invite);
ApiResult forgot_password_body(FreshClientCall& call, std::string login, std::string lang);
ApiResult reset_password_body(FreshClientCall& call, std::string login, std::string code,
                              std::string password);
// Tells the server through the call's own client (its outcome ignored),
// then signs out here. Never fails.
Result logout_body(LogoutCall& call);
ApiResult change_password_body(const SignedInCall& call, std::string old_password,
                               std::string new_password);
ApiResult change_email_body(const SignedInCall& call, std::string password, std::string email);

}  // namespace orvel::commands
