#pragma once
// The profiles screen: the account's profiles with the one this computer
// follows, and duplicating, renaming and deleting them. Using and creating a
// profile change what this computer syncs, so they go to the work line.
#include <cstdint>
#include <optional>
#include <string>

#include "app/commands/frame.hpp"

namespace orvel::commands {

// {"profiles", "current"}: current is this computer's followed profile.
ApiResult profiles_body(const SignedInCall& call);
// The copy's id; the name goes to the server as given.
ApiResult duplicate_profile_body(const SignedInCall& call, std::int64_t id, std::string name);
// When it is the followed profile, the status shows the trimmed name at once.
ApiResult rename_profile_body(const SignedInCall& call, std::int64_t id, std::string name);
// Never the followed profile: "profile_in_use", before anything else, the
// sign-in test included.
std::optional<service::UiError> delete_profile_refusal(service::Service& service, std::int64_t id);
ApiResult delete_profile_body(const SignedInCall& call, std::int64_t id);

}  // namespace orvel::commands
