#pragma once
// Bringing a cloud version into the channel's client folder: decide file by
// file what to write and what to remove, download and verify every content,
// stage it in the undo entry, take copies, write the journal, and only then
// touch the client's files.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/api/version.hpp"
#include "core/changes/parts.hpp"
#include "core/client/core_error.hpp"
#include "core/client/entry.hpp"
#include "core/client/scan.hpp"
#include "core/client/state_records.hpp"
#include "core/engine/engine_error.hpp"
#include "core/engine/line_context.hpp"
#include "core/engine/version_files.hpp"
#include "platform/clock.hpp"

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

struct FilePlan {
  std::vector<client::Entry> writes;  // in target-list order
  std::vector<std::string> deletes;   // relative paths, in local-scan order
  changes::PartSet parts;             // filters the options merge
};

// Writes: every target of the categories that the local scan does not hold
// unchanged (same sha256, or both compare digests equal). Deletes: every
// local file of the categories, screenshots excepted, whose path no target
// has.
FilePlan plan_files(std::span<const client::Entry> targets,
                    std::span<const client::Category> categories,
                    std::span<const client::ScannedFile> local);

// Answers the content of an entry, or a failure that names its path.
using Download = std::function<std::expected<std::string, client::CoreError>(const client::Entry&)>;

// Carries out the plan with the undo entry `entry`. Every content is
// verified and staged before anything is copied; a client write that fails
// puts the folder back from the copies. A plan that changes nothing leaves
// no entry. Each path of the client folder is told to `written` as it
// changes. `options_written`, when given, receives the options file's
// content as merged for the client.
std::expected<client::Journal, client::CoreError> apply_incoming(
    const std::filesystem::path& client_dir, const FilePlan& plan,
    const std::filesystem::path& entry, const ClientProbe& client_running, const Download& download,
    const WrittenSink& written, const platform::Clock& clock = platform::system_clock(),
    std::optional<std::string>* options_written = nullptr);

}  // namespace orvel::engine
