#pragma once
// Proving that game characters belong to the account. The names go to the
// server exactly as received and its records come back unchanged.
#include <string>

#include "app/commands/frame.hpp"

namespace orvel::commands {

ApiResult characters_body(const SignedInCall& call);
ApiResult verify_character_body(const SignedInCall& call, std::string name);
ApiResult check_character_body(const SignedInCall& call, std::string name);
// True only when the server answered {"ok": true}.
ApiResult remove_character_body(const SignedInCall& call, std::string name);

}  // namespace orvel::commands
