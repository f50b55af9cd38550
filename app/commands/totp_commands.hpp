#pragma once
// Two-step sign-in: set up (the secret, its URI and the URI as a QR code),
// enable with a first code, disable with the password and a code.
#include <string>

#include "app/commands/answer.hpp"
#include "service/service.hpp"

namespace orvel::commands {

// {"secret", "uri", "qr_svg"}.
Result totp_setup_body(service::Service& service);
// The code is trimmed; the answer is the recovery codes in the server's order.
Result totp_enable_body(service::Service& service, std::string code);
// The password goes as received, the code trimmed.
Result totp_disable_body(service::Service& service, std::string password, std::string code);

}  // namespace orvel::commands
