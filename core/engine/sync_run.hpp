#pragma once
// One sync run of one channel: compare, decide, act, then the screenshot pass.
#include "core/engine/engine_error.hpp"
#include "core/engine/line_context.hpp"
#include "core/engine/outcome.hpp"
#include "core/engine/shots_pass.hpp"

namespace orvel::engine {

struct SyncResult {
  Outcome outcome;
  ShotsSummary shots;
};

// A pending cloud choice is finished first (and nothing else decided). A
// failure of any step, the screenshot pass included, is the run's answer;
// what was done before it stays done.
EngineResult<SyncResult> sync_line(const LineContext& context);

// Whether the client folder holds something the last synced version does
// not, judged on this computer alone (no request: the synced files stand
// in for the cloud's): true after a change made while the program was not
// running. A channel never synced has nothing of its own waiting.
EngineResult<bool> local_changes_waiting(const LineContext& context);

}  // namespace orvel::engine
