#pragma once
// Bringing a cloud version into the channel's client folder.
#include "core/api/version.hpp"
#include "core/client/state_records.hpp"
#include "core/engine/engine_error.hpp"
#include "core/engine/line_context.hpp"

namespace orvel::engine {

// How the sync run brings the cloud's latest version: into a client synced
// before (Pull), or into one never synced (Restore), which takes the cloud's
// screenshots too.
enum class BringMode { Pull, Restore };

// Makes the client folder hold the version's files of the chosen parts
// (screenshots too when `with_shots` and they are chosen), keeping an undo
// entry, and records the version as synced. Answers the step's journal.
EngineResult<client::Journal> bring_version(const LineContext& context, const api::Version& version,
                                            bool with_shots);

}  // namespace orvel::engine
