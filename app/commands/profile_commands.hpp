#pragma once
// The profiles screen: the account's profiles with the one this computer
// follows, and duplicating, renaming and deleting them. Using and creating a
// profile change what this computer syncs, so they go to the work line.
#include <cstdint>
#include <string>

#include "app/commands/answer.hpp"
#include "service/service.hpp"

namespace orvel::commands {

// {"profiles", "current"}: current is this computer's followed profile.
Result profiles_body(service::Service& service);
// The copy's id; the name goes to the server as given.
Result duplicate_profile_body(service::Service& service, std::int64_t id, std::string name);
// When it is the followed profile, the status shows the trimmed name at once.
Result rename_profile_body(service::Service& service, std::int64_t id, std::string name);
// Never the followed profile: "profile_in_use", before anything else.
Result delete_profile_body(service::Service& service, std::int64_t id);

}  // namespace orvel::commands
