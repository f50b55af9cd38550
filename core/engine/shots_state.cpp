#include "core/engine/shots_state.hpp"

#include <mutex>

#include "core/api/lines.hpp"
#include "core/client/path_rule.hpp"
#include "core/engine/state_folder.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "platform/file_read.hpp"

namespace orvel::engine {

namespace fs = std::filesystem;
using client::CoreError;

namespace {

// One per shots.json for the life of the process. A channel folder has one
// file, so the map stays as small as the number of channels used.
struct FileGuard {
  std::mutex lock;
  // Counts the writes made through this file's guard, so a writer can tell
  // that nobody else wrote since it last read or wrote the file.
  std::uint64_t generation = 0;
};

FileGuard& file_guard(const fs::path& file) {
  static std::mutex registry_lock;
  static std::map<std::string, FileGuard> guards;
  std::error_code ec;
  fs::path key = fs::absolute(file, ec);
  if (ec) key = file;
  std::lock_guard guard(registry_lock);
  return guards[key.lexically_normal().string()];
}

std::expected<void, CoreError> write_guarded(FileGuard& guard, const fs::path& file,
                                             std::string_view text) {
  auto written = write_state_file(file, text);
  // A failed write may still have replaced the file (a failed folder sync).
  ++guard.generation;
  return written;
}

// The file's object: none when it is absent or damaged; a file that is
// there and cannot be read is that failure, naming it (taken for none, the
// states of every other writer would be lost).
std::expected<std::optional<json::Value>, CoreError> read_object(const fs::path& file) {
  auto text = platform::read_file(file);
  if (!text) {
    if (platform::is_no_file(text.error())) return std::nullopt;
    return std::unexpected(CoreError::io(file, text.error()));
  }
  auto value = json::parse(*text);
  if (!value || !value->is_object()) return std::nullopt;
  return std::optional(std::move(*value));
}

std::optional<ShotStates> decode(const json::Value& object) {
  ShotStates states;
  for (const auto& [path, value] : object.items()) {
    auto state = client::read_shot_state(value);
    if (!state) return std::nullopt;
    states[path] = std::move(*state);
  }
  return states;
}

}  // namespace

fs::path shots_file(const LineContext& context) { return channel_dir(context) / kShotsFile; }

std::string shot_states_text(const ShotStates& states) {
  // Laid out member by member, never as one tree: a tree of thousands of
  // states costs several times its text. Each member is written by the one
  // writer one level deeper, so the bytes are those of the whole object.
  if (states.empty()) return "{}";
  std::string out = "{";
  for (const auto& [path, state] : states) {
    out += out.size() == 1 ? "\n  " : ",\n  ";
    out += json::quote(path);
    out += ": ";
    // A member's line breaks are its layout's own: strings escape theirs.
    for (char c : json::write(client::shot_state_to_json(state), json::Layout::Pretty2)) {
      out += c;
      if (c == '\n') out += "  ";
    }
  }
  out += "\n}";
  return out;
}

std::optional<ShotStates> parse_shot_states(std::string_view text) {
  auto value = json::parse(text);
  if (!value || !value->is_object()) return std::nullopt;
  return decode(*value);
}

ShotStates shot_states_from_cloud(const std::vector<api::RemoteFile>& shots) {
  ShotStates states;
  for (const auto& shot : shots) {
    // The path becomes a key that local paths are looked up by; one that
    // could never name a local file is dropped rather than kept.
    if (!client::is_safe_relative_path(shot.path)) continue;
    states[shot.path] = client::ShotState{0, 0, shot.sha256, true, std::nullopt};
  }
  return states;
}

EngineResult<ReadShotStates> read_shots_state(const LineContext& context) {
  const fs::path file = shots_file(context);
  std::uint64_t generation = 0;
  {
    FileGuard& guard = file_guard(file);
    std::lock_guard hold(guard.lock);
    generation = guard.generation;
    auto object = read_object(file);
    if (!object) return fail(std::move(object.error()));
    if (*object)
      if (auto states = decode(**object)) return ReadShotStates{std::move(*states), generation};
  }
  auto cloud = api::get_line_shots(*context.api, context.install.channel);
  if (!cloud) return fail(std::move(cloud.error()));
  return ReadShotStates{shot_states_from_cloud(*cloud), generation};
}

std::expected<void, CoreError> store_shot_states(const fs::path& file, ShotStates& states,
                                                 const std::set<std::string>& changed,
                                                 std::uint64_t& generation) {
  FileGuard& guard = file_guard(file);
  std::lock_guard hold(guard.lock);
  // Someone else wrote since this writer last read or wrote the file: take
  // the file's members and lay this writer's changes over them.
  if (guard.generation != generation) {
    std::optional<ShotStates> merged;
    auto object = read_object(file);
    if (!object) return std::unexpected(std::move(object.error()));
    if (*object) merged = decode(**object);
    if (merged) {
      for (const auto& path : changed) {
        auto it = states.find(path);
        if (it == states.end())
          merged->erase(path);
        else
          (*merged)[path] = it->second;
      }
      states = std::move(*merged);
    }
  }
  auto written = write_guarded(guard, file, shot_states_text(states));
  generation = guard.generation;
  return written;
}

std::expected<bool, CoreError> edit_shots_state(const fs::path& channel_folder,
                                                const std::function<bool(json::Value&)>& edit) {
  const fs::path file = channel_folder / kShotsFile;
  FileGuard& guard = file_guard(file);
  std::lock_guard hold(guard.lock);
  auto object = read_object(file);
  if (!object) return std::unexpected(std::move(object.error()));
  if (!*object || !edit(**object)) return false;
  if (auto written = write_guarded(guard, file, json::write(**object, json::Layout::Pretty2));
      !written)
    return std::unexpected(std::move(written.error()));
  return true;
}

std::expected<bool, CoreError> forget_shot_states(const fs::path& channel_folder,
                                                  const std::vector<std::string>& paths) {
  return edit_shots_state(channel_folder, [&](json::Value& object) {
    bool changed = false;
    for (const auto& path : paths) changed = object.erase(path) > 0 || changed;
    return changed;
  });
}

}  // namespace orvel::engine
