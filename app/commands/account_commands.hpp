#pragma once
// Signing in and out, password reset and the account's password and e-mail.
#include <optional>
#include <string>

#include "app/commands/answer.hpp"
#include "service/service.hpp"

namespace orvel::commands {

// The login is trimmed; the one-time code is none when absent or blank, and
// otherwise sent as typed; the password is never trimmed.
Result login_body(service::Service& service, std::string login, std::string password,
                  std::optional<std::string> otp);
// Name, e-mail and invitation trimmed; an empty invitation is none.
Result register_body(service::Service& service, std::string name, std::string email,
                     std::string password, std::optional<std::string> invite);
Result forgot_password_body(service::Service& service, std::string login, std::string lang);
Result reset_password_body(service::Service& service, std::string login, std::string code,
                           std::string password);
// Tells the server through a copy of the client (its outcome ignored), then
// signs out here. Never fails.
Result logout_body(service::Service& service);
Result change_password_body(service::Service& service, std::string old_password,
                            std::string new_password);
Result change_email_body(service::Service& service, std::string password, std::string email);

}  // namespace orvel::commands
