#pragma once
// The cloud screenshot screen: this computer's and the cloud's screenshots
// grouped by event and by character, the upload filter, and deleting the
// cloud's screenshots of chosen events and characters.
#include <string>
#include <vector>

#include "app/commands/frame.hpp"

namespace orvel::commands {

// {"events": [row], "characters": [row], "filter", "on"}, each row
// {"key", "here", "cloud", "cloud_size"}, the largest here + cloud first.
ApiResult shots_overview_body(const SignedInCall& call);
// Stores the filter and asks the work line for a cycle.
ApiResult set_shots_filter_body(const SignedInCall& call, std::vector<std::string> events,
                                std::vector<std::string> characters);
// Deletes each channel's cloud screenshots of those events or characters and
// forgets their upload states; {"removed", "freed"}.
ApiResult delete_cloud_shots_body(const SignedInCall& call, std::vector<std::string> events,
                                  std::vector<std::string> characters);

}  // namespace orvel::commands
