#pragma once
// Storing the channel's local list as a new cloud version.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/client/scan.hpp"
#include "core/client/state_records.hpp"
#include "core/engine/engine_error.hpp"
#include "core/engine/line_context.hpp"
#include "core/engine/outcome.hpp"

namespace orvel::engine {

// Computes the change list against `synced`, uploads each content the server
// lacks once (re-read and re-hashed right before its upload), posts the
// version and records it as synced. `no_cloud`: the line has no version yet,
// so the reason "change" becomes "first". Answers saved, or adopted when the
// server already held these files as a version.
EngineResult<Outcome> save_version(const LineContext& context,
                                   const std::vector<client::ScannedFile>& local,
                                   const std::optional<client::Synced>& synced, bool no_cloud,
                                   const std::string& reason,
                                   std::optional<std::int64_t> restored_from);

}  // namespace orvel::engine
