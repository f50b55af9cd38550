#pragma once
// Settling a channel whose local and cloud sides differ, and going back to
// an older cloud version.
#include <cstdint>

#include "core/engine/engine_error.hpp"
#include "core/engine/line_context.hpp"
#include "core/engine/outcome.hpp"

namespace orvel::engine {

// take_cloud: bring the cloud's latest version, or, while the game client
// runs, remember the choice in pending-restore and wait; otherwise (or with
// no cloud version) save the local side as the newest version.
EngineResult<Outcome> apply_choice(const LineContext& context, bool take_cloud);

// Brings the version `id` back into the client folder and saves the result
// as a new version with the reason "restore". While the client runs nothing
// is done or remembered: waiting_client.
EngineResult<Outcome> go_back_to(const LineContext& context, std::int64_t id);

}  // namespace orvel::engine
