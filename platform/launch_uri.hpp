#pragma once
// Opening an address with the user's default application for it.
#include <expected>
#include <string>

namespace orvel::platform {

// Starts the default application for the address (a browser, a mail
// program, the file manager) in this session, without the variables this
// process set for itself (own_env_names). The failure's text when none
// could be started.
std::expected<void, std::string> launch_uri(const std::string& uri);

}  // namespace orvel::platform
