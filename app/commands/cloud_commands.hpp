#pragma once
// The home screen's card of cloud space: per installation, what the latest
// cloud version holds of each part and how many screenshots the cloud keeps.
#include "app/commands/frame.hpp"

namespace orvel::commands {

// One {"channel", "options", "characters", "character_folders", "minimap",
// "screenshots"} per installation, live before test; "no_profile" before
// any request when no profile is followed.
ApiResult cloud_summary_body(const SignedInCall& call);

}  // namespace orvel::commands
