#pragma once
// A channel's screenshot states (shots.json): what happened to each local
// screenshot, so that a pass looks only at new or changed files.
//
// Two writers share the file: the upload pass on the work line and the
// cloud-screenshot delete command on the blocking pool. Every write goes
// through one lock per file and re-reads the file under it, so neither
// writer's change is lost to the other's older copy; the file itself is only
// ever replaced through write_state_file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/records.hpp"
#include "core/client/core_error.hpp"
#include "core/client/state_records.hpp"
#include "core/engine/engine_error.hpp"
#include "core/engine/line_context.hpp"
#include "core/json/value.hpp"

namespace orvel::engine {

// Client-relative path ("screenshots/<name>") → its state, in byte order.
using ShotStates = std::map<std::string, client::ShotState>;

// The channel's shots.json.
std::filesystem::path shots_file(const LineContext& context);

// shots.json's text: one object, a member per path in byte order, pretty
// with two spaces and no final line feed.
std::string shot_states_text(const ShotStates& states);
// Any JSON layout (the engine writes it pretty, older deletes wrote it
// compact); none when it is not an object of valid states.
std::optional<ShotStates> parse_shot_states(std::string_view text);

// The states a cloud list stands for when shots.json is lost: {size 0,
// modified 0, the cloud's digest, up, no reason} per path, a later record
// replacing an earlier one. Paths that fail the path rule are left out.
ShotStates shot_states_from_cloud(const std::vector<api::RemoteFile>& shots);

// shots.json decoded; when it is absent, unreadable or undecodable, the
// states rebuilt from the channel's cloud list (only that request can fail).
struct ReadShotStates {
  ShotStates states;
  // The file's write count when it was read; hand it to store_shot_states.
  std::uint64_t generation = 0;
};
EngineResult<ReadShotStates> read_shots_state(const LineContext& context);

// Writes the caller's states to shots.json under the file's lock. When
// another writer wrote since the caller last read or wrote the file
// (`generation`, from read_shots_state or the previous store, tells), the
// file's members are taken first and only `changed` is laid over them, so
// an entry removed meanwhile stays removed; `states` then becomes that
// merge. A file that is absent or undecodable takes `states` whole.
// `generation` is updated to this write.
std::expected<void, client::CoreError> store_shot_states(const std::filesystem::path& file,
                                                         ShotStates& states,
                                                         const std::set<std::string>& changed,
                                                         std::uint64_t& generation);

// Read-modify-write of shots.json under the file's lock, for the delete
// command: `edit` gets the file's JSON object and answers whether it changed
// it; only then is the object written back (write_json_atomic). A file that
// is missing, unreadable, not JSON or not an object is left alone and
// answers false without calling `edit`.
std::expected<bool, client::CoreError> edit_shots_state(
    const std::filesystem::path& channel_folder, const std::function<bool(json::Value&)>& edit);

// Forgets the states of the given paths (a path without a member changes
// nothing). Answers whether the file changed.
std::expected<bool, client::CoreError> forget_shot_states(
    const std::filesystem::path& channel_folder, const std::vector<std::string>& paths);

}  // namespace orvel::engine
