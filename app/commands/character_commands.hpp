#pragma once
// Proving that game characters belong to the account. The names go to the
// server exactly as received and its records come back unchanged.
#include <string>

#include "app/commands/answer.hpp"
#include "service/service.hpp"

namespace orvel::commands {

Result characters_body(service::Service& service);
Result verify_character_body(service::Service& service, std::string name);
Result check_character_body(service::Service& service, std::string name);
// True only when the server answered {"ok": true}.
Result remove_character_body(service::Service& service, std::string name);

}  // namespace orvel::commands
