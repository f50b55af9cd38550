#pragma once
// The small folder of state the engine keeps per channel, its file names and
// the writers and readers the engine parts share. Every JSON state file is
// replaced by one rename of a fully written, flushed temporary, so a reader
// or a crash sees the former or the new file, never a torn one.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/core_error.hpp"
#include "core/client/entry.hpp"
#include "core/client/scan.hpp"
#include "core/client/state_records.hpp"
#include "core/engine/line_context.hpp"
#include "core/json/value.hpp"
#include "platform/file_stat.hpp"

namespace orvel::engine {

inline constexpr std::string_view kSyncedFile = "synced.json";
inline constexpr std::string_view kOptionsFile = "options.json";
inline constexpr std::string_view kHashesFile = "hashes.json";
inline constexpr std::string_view kShotsFile = "shots.json";
inline constexpr std::string_view kPendingRestoreFile = "pending-restore";
inline constexpr std::string_view kUndoFolder = "undo";

// The state folder joined with "live" or "test".
std::filesystem::path channel_dir(const std::filesystem::path& state_folder,
                                  client::Channel channel);
std::filesystem::path channel_dir(const LineContext& context);

// The temporary a state file is written to first: its name with the
// extension replaced by "tmp" (synced.json → synced.tmp).
std::string temp_name_of(const std::filesystem::path& path);

// Creates the parent folders, writes the value pretty-printed (two spaces,
// no final line feed) to the temporary, flushes it and renames it over
// `path`. Failures are Io errors naming the folder or `path`.
std::expected<void, client::CoreError> write_json_atomic(const std::filesystem::path& path,
                                                         const json::Value& value);
// The same steps for bytes the caller laid out itself; without `flush`,
// for the digest cache, nothing is flushed (write_through_temp).
std::expected<void, client::CoreError> write_state_file(const std::filesystem::path& path,
                                                        std::string_view bytes, bool flush = true);

// None when synced.json is absent or not a valid record; a file that is
// there and cannot be read (a disk's I/O error) is that failure, naming it:
// taking it for no synced state would decide the run as for a client never
// synced.
// The kept record itself, shared, for a reader that only looks: null when
// the channel was never synced.
std::expected<std::shared_ptr<const client::Synced>, client::CoreError> read_synced_shared(
    const LineContext& context);
std::expected<std::optional<client::Synced>, client::CoreError> read_synced_state(
    const LineContext& context);
// The same, with a file that cannot be read taken as none (for a look that
// decides nothing, as the history's).
std::optional<client::Synced> read_synced(const LineContext& context);

// Records `version` as the channel's synced state. options.json goes first
// (replaced, or removed when there is no options content) and synced.json
// last: synced.json is the commit point, and options.json is only believed
// while its digest is the one synced.json names (see synced_options).
std::expected<void, client::CoreError> write_synced(const LineContext& context,
                                                    std::int64_t version,
                                                    const std::vector<client::Entry>& files,
                                                    const std::optional<std::string>& options);

// The content of options.json when it is the options file that `synced`
// names (its SHA-256 equals that entry's); none otherwise: a torn or stale
// copy must never stand for the synced file. A copy that is there and
// cannot be read is that failure, naming it: taken for none, it would give
// a change list that misses every change of the options file.
std::expected<std::optional<std::string>, client::CoreError> synced_options_state(
    const LineContext& context, const client::Synced& synced);
// The same, with a copy that cannot be read taken as none (where the copy
// only spares a download).
std::optional<std::string> synced_options(const LineContext& context, const client::Synced& synced);

// hashes.json: {path: [size, modified nanoseconds, sha256]}, keys in order,
// two-space pretty text; `size_hint` is the room made for it up front.
std::string hash_cache_text(const client::HashCache& cache, std::size_t size_hint = 0);
// None unless every value is exactly that three-element array.
std::optional<client::HashCache> parse_hash_cache(std::string_view text);
// An empty cache when hashes.json is absent, unreadable or invalid.
client::HashCache read_hash_cache(const LineContext& context);
std::expected<void, client::CoreError> write_hash_cache(const LineContext& context,
                                                        const client::HashCache& cache);

// The channel's digest cache taken out for a scan to bring up to date in
// place: the record kept of hashes.json itself (read and parsed only when
// the file is not the one kept), so that a cycle copies no cache; an empty
// one when the file is absent, unreadable or invalid. Given back by
// store_hash_cache, or as it stands when dropped unstored (a scan that
// failed, a run that ended first), to be written at the next store: its
// records stay true either way, as each is checked against its file's size
// and time. The kept cache is only ever handed to a lease, so a lease has
// it to itself.
class HashCacheLease {
 public:
  HashCacheLease(HashCacheLease&& other) noexcept;
  HashCacheLease& operator=(HashCacheLease&&) = delete;
  ~HashCacheLease();

  client::HashCache& cache() { return *cache_; }
  // The cache now holds what hashes.json does not.
  void mark_changed() { changed_ = true; }

 private:
  HashCacheLease() = default;
  friend HashCacheLease take_hash_cache(const LineContext& context);
  friend std::expected<void, client::CoreError> store_hash_cache(HashCacheLease lease);

  std::filesystem::path path_;
  std::shared_ptr<client::HashCache> cache_;
  std::string bytes_;                           // what the file held when taken
  std::optional<platform::FileStat> identity_;  // none: not kept when dropped
  bool changed_ = false;
};
HashCacheLease take_hash_cache(const LineContext& context);
// Writes the cache to hashes.json when it changed or the file is not there,
// and keeps it for the next take.
std::expected<void, client::CoreError> store_hash_cache(HashCacheLease lease);

// Hands {what "shots", done, total, bytes} to the context's sink, if any.
void report_shots_activity(const LineContext& context, std::uint64_t done, std::uint64_t total,
                           std::uint64_t bytes);

}  // namespace orvel::engine
