#pragma once
// The home screen's card of cloud space: per installation, what the latest
// cloud version holds of each part and how many screenshots the cloud keeps.
#include "app/commands/answer.hpp"
#include "service/service.hpp"

namespace orvel::commands {

// One {"channel", "options", "characters", "character_folders", "minimap",
// "screenshots"} per installation, live before test; "no_profile" before
// any request when no profile is followed.
Result cloud_summary_body(service::Service& service);

}  // namespace orvel::commands
