#pragma once
// Which parts of the client's settings the account backs up: the screen's
// record of the choice, and storing a new one that this computer follows at
// once.
#include <vector>

#include "app/commands/frame.hpp"
#include "core/changes/parts.hpp"

namespace orvel::commands {

// {"parts": [{"part","on","locked"} ×5], "fixed": [[key, why] ×3], "shots"};
// the account's choice also replaces the service's cached one.
ApiResult choice_body(const SignedInCall& call);
// Stores the set (repeats and order of `parts` fall away), caches the
// server's answer, asks the work line for a cycle, then answers as choice.
ApiResult set_choice_body(const SignedInCall& call, std::vector<changes::Part> parts);

}  // namespace orvel::commands
