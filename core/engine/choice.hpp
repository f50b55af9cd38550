#pragma once
// Settling a channel whose local and cloud sides differ.
#include "core/engine/engine_error.hpp"
#include "core/engine/line_context.hpp"
#include "core/engine/outcome.hpp"

namespace orvel::engine {

// take_cloud: bring the cloud's latest version (or wait for the client to
// close); otherwise save the local side as the newest version.
EngineResult<Outcome> apply_choice(const LineContext& context, bool take_cloud);

}  // namespace orvel::engine
