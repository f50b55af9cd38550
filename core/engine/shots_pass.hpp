#pragma once
// The screenshot pass that ends every sync run of a channel.
#include <cstdint>
#include <map>
#include <string>

#include "core/engine/engine_error.hpp"
#include "core/engine/line_context.hpp"
#include "core/json/value.hpp"

namespace orvel::engine {

struct ShotsSummary {
  std::uint64_t sent = 0;  // screenshots registered with the server by this pass
  // Refusals by the content check or the server, by reason.
  std::map<std::string, std::uint32_t> rejected;
  bool full = false;          // the screenshot space is full or locked; the pass stopped
  bool off = false;           // screenshots not chosen, or the account has no space
  bool later = false;         // the server's storage was unavailable; the pass stopped
  std::uint64_t skipped = 0;  // new or changed screenshots the filter excluded
};

// {"sent", "rejected" (reasons in byte order), "full", "off", "later", "skipped"}.
json::Value shots_summary_to_json(const ShotsSummary& summary);

EngineResult<ShotsSummary> push_shots(const LineContext& context);

}  // namespace orvel::engine
