#pragma once
// Two-step sign-in: set up (the secret, its URI and the URI as a QR code),
// enable with a first code, disable with the password and a code.
#include <string>

#include "app/commands/frame.hpp"

namespace orvel::commands {

// {"secret", "uri", "qr_svg"}.
ApiResult totp_setup_body(const SignedInCall& call);
// The code is trimmed; the answer is the recovery codes in the server's order.
ApiResult totp_enable_body(const SignedInCall& call, std::string code);
// The password goes as received, the code trimmed.
ApiResult totp_disable_body(const SignedInCall& call, std::string password, std::string code);

}  // namespace orvel::commands
