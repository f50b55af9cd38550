#include "core/engine/shots_pass.hpp"

namespace orvel::engine {

json::Value shots_summary_to_json(const ShotsSummary& s) {
  json::Value rejected = json::Value::object();
  for (const auto& [reason, n] : s.rejected) rejected[reason] = n;
  json::Value out = json::Value::object();
  out["sent"] = s.sent;
  out["rejected"] = std::move(rejected);
  out["full"] = s.full;
  out["off"] = s.off;
  out["later"] = s.later;
  out["skipped"] = s.skipped;
  return out;
}

// The upload pass arrives with its own change; until then a run uploads no
// screenshot and says so with an empty summary.
EngineResult<ShotsSummary> push_shots(const LineContext&) { return ShotsSummary{}; }

}  // namespace orvel::engine
