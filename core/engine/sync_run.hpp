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

}  // namespace orvel::engine
