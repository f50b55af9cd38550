#pragma once
// Storing the channel's local list as a new cloud version.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/changes/change.hpp"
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
                                   const client::Synced* synced, bool no_cloud,
                                   const std::string& reason,
                                   std::optional<std::int64_t> restored_from);

// The same with a change list the caller made.
EngineResult<Outcome> save_version_with(const LineContext& context,
                                        const std::vector<client::ScannedFile>& local,
                                        std::vector<changes::Change> changes, bool no_cloud,
                                        const std::string& reason,
                                        std::optional<std::int64_t> restored_from);

// The changes from `old` (its files, and `old_options`, the bytes of its
// options file when known) to the local list. A local options file that
// cannot be read for the disk's failure fails it: read as absent, every
// change in it would be left out.
std::expected<std::vector<changes::Change>, client::CoreError> changes_from(
    const client::Synced& old, const std::optional<std::string>& old_options,
    const std::vector<client::ScannedFile>& local);

}  // namespace orvel::engine
