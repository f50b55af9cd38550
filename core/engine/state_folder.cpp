#include "core/engine/state_folder.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/client/sha256.hpp"
#include "core/engine/client_write.hpp"
#include "core/json/access.hpp"
#include "core/json/object.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_layer.hpp"
#include "platform/file_read.hpp"
#include "platform/file_stat.hpp"

namespace orvel::engine {

namespace fs = std::filesystem;
using client::CoreError;

namespace {

// What one stat tells of a state file: equal only while it is the same
// file, unchanged. Our writes rename a new file over it, and any other
// change moves its ctime.
using FileIdentity = platform::FileStat;

std::optional<FileIdentity> identity_of(const fs::path& path) {
  auto st = platform::stat_path(path);
  if (!st || !st->is_file) return std::nullopt;
  return *st;
}

// The bytes last read or written of each state file with what they parse
// to, and the file's identity then. A run that finds the same identity
// takes the kept record without opening the file; one that finds the very
// same bytes takes it without parsing them; any other bytes are parsed as
// ever.
template <class T>
class ParsedFiles {
 public:
  std::shared_ptr<const T> find(const fs::path& path, const FileIdentity& identity) const {
    std::lock_guard hold(lock_);
    auto it = kept_.find(path);
    if (it == kept_.end() || it->second.identity != identity) return nullptr;
    return it->second.value;
  }
  // Takes the kept record when its bytes are `bytes`, and then records
  // `identity` (if any) as theirs.
  std::shared_ptr<const T> find(const fs::path& path, std::string_view bytes,
                                const std::optional<FileIdentity>& identity) {
    std::lock_guard hold(lock_);
    auto it = kept_.find(path);
    if (it == kept_.end() || it->second.bytes != bytes) return nullptr;
    it->second.identity = identity;
    return it->second.value;
  }
  void keep(const fs::path& path, std::string bytes, std::shared_ptr<const T> value,
            const std::optional<FileIdentity>& identity) {
    std::lock_guard hold(lock_);
    kept_[path] = Kept{std::move(bytes), std::move(value), identity};
  }
  void forget(const fs::path& path) {
    std::lock_guard hold(lock_);
    kept_.erase(path);
  }

 private:
  struct Kept {
    std::string bytes;
    std::shared_ptr<const T> value;
    std::optional<FileIdentity> identity;  // none: the file must be read to be believed
  };
  mutable std::mutex lock_;
  std::map<fs::path, Kept> kept_;
};

ParsedFiles<client::Synced>& parsed_synced() {
  static ParsedFiles<client::Synced> files;
  return files;
}

ParsedFiles<client::HashCache>& parsed_hashes() {
  static ParsedFiles<client::HashCache> files;
  return files;
}

// Parses `path` through `files`: null when it is absent or does not parse;
// the error of a file that is there and could not be read.
template <class T, class Parse>
std::expected<std::shared_ptr<const T>, std::error_code> read_parsed(ParsedFiles<T>& files,
                                                                     const fs::path& path,
                                                                     Parse parse) {
  // Taken before the read: a change after it shows at the next look.
  const auto identity = identity_of(path);
  if (identity) {
    if (auto kept = files.find(path, *identity)) return kept;
  }
  auto text = platform::read_file(path);
  if (!text) {
    if (platform::is_no_file(text.error())) return nullptr;
    return std::unexpected(text.error());
  }
  if (auto kept = files.find(path, *text, identity)) return kept;
  auto parsed = parse(*text);
  if (!parsed) return nullptr;
  std::shared_ptr<const T> value = std::make_shared<const T>(std::move(*parsed));
  files.keep(path, std::move(*text), value, identity);
  return value;
}

// Writes a state record and keeps its bytes with it, so the next read of
// the unchanged file costs no read and no parse.
template <class T>
std::expected<void, CoreError> write_parsed(ParsedFiles<T>& files, const fs::path& path,
                                            const json::Value& value, const T& record) {
  std::string bytes = json::write(value, json::Layout::Pretty2);
  if (auto w = write_state_file(path, bytes); !w) {
    // The file may or may not have been replaced.
    files.forget(path);
    return w;
  }
  // A file of another size is not the one just written: read it next time.
  auto identity = identity_of(path);
  if (identity && identity->size != bytes.size()) identity.reset();
  files.keep(path, std::move(bytes), std::make_shared<const T>(record), identity);
  return {};
}

}  // namespace

fs::path channel_dir(const fs::path& state_folder, client::Channel channel) {
  return state_folder / client::channel_word(channel);
}

fs::path channel_dir(const LineContext& context) {
  return channel_dir(context.state_folder, context.install.channel);
}

std::string temp_name_of(const fs::path& path) {
  return path.filename().replace_extension("tmp").string();
}

std::expected<void, CoreError> write_state_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    if (auto made = platform::make_dirs(path.parent_path()); !made)
      return std::unexpected(CoreError::io(path.parent_path(), made.error()));
  }
  return write_through_temp(path, temp_name_of(path), bytes);
}

std::expected<void, CoreError> write_json_atomic(const fs::path& path, const json::Value& value) {
  return write_state_file(path, json::write(value, json::Layout::Pretty2));
}

std::expected<std::optional<client::Synced>, CoreError> read_synced_state(
    const LineContext& context) {
  const fs::path path = channel_dir(context) / kSyncedFile;
  auto synced = read_parsed(parsed_synced(), path,
                            [](std::string_view text) -> std::optional<client::Synced> {
                              auto read = client::parse_synced(text);
                              if (!read) return std::nullopt;
                              return std::move(*read);
                            });
  if (!synced) return std::unexpected(CoreError::io(path, synced.error()));
  if (!*synced) return std::nullopt;
  return **synced;
}

std::optional<client::Synced> read_synced(const LineContext& context) {
  return read_synced_state(context).value_or(std::nullopt);
}

std::expected<void, CoreError> write_synced(const LineContext& context, std::int64_t version,
                                            const std::vector<client::Entry>& files,
                                            const std::optional<std::string>& options) {
  const fs::path dir = channel_dir(context);
  const fs::path options_path = dir / kOptionsFile;
  if (options) {
    if (auto w = write_state_file(options_path, *options); !w) return w;
  } else {
    // A failed removal leaves a copy whose digest no synced entry names.
    (void)platform::remove_file(options_path);
  }
  client::Synced synced{std::to_string(version), files};
  return write_parsed(parsed_synced(), dir / kSyncedFile, client::synced_to_value(synced), synced);
}

std::expected<std::optional<std::string>, CoreError> synced_options_state(
    const LineContext& context, const client::Synced& synced) {
  const client::Entry* entry = client::first_options(synced.files);
  if (!entry) return std::nullopt;
  const fs::path path = channel_dir(context) / kOptionsFile;
  auto bytes = platform::read_file(path);
  if (!bytes) {
    if (platform::is_no_file(bytes.error())) return std::nullopt;
    return std::unexpected(CoreError::io(path, bytes.error()));
  }
  if (client::sha256_hex(*bytes) != entry->sha256) return std::nullopt;
  return std::optional(std::move(*bytes));
}

std::optional<std::string> synced_options(const LineContext& context,
                                          const client::Synced& synced) {
  return synced_options_state(context, synced).value_or(std::nullopt);
}

json::Value hash_cache_to_json(const client::HashCache& cache) {
  json::Value out = json::Value::object();
  out.get_ptr<json::Value::object_t*>()->reserve(cache.size());
  // The map's keys are unique and already in byte order: appended as they come.
  for (const auto& [path, d] : cache)
    json::append_member(out, path, json::Value::array({d.size, d.modified, d.sha256}));
  return out;
}

std::optional<client::HashCache> parse_hash_cache(std::string_view text) {
  auto v = json::parse(text);
  if (!v || !v->is_object()) return std::nullopt;
  client::HashCache cache;
  for (const auto& [path, triple] : v->items()) {
    if (!triple.is_array() || triple.size() != 3) return std::nullopt;
    auto size = json::read_u64(triple[0]);
    auto modified = json::read_u64(triple[1]);
    auto sha = json::read_string(triple[2]);
    if (!size || !modified || !sha || !client::is_sha256_hex(*sha)) return std::nullopt;
    // The parser kept one member per key; a file we wrote has them in order.
    cache.emplace_hint(cache.end(), path, client::CachedDigest{*size, *modified, std::move(*sha)});
  }
  return cache;
}

std::shared_ptr<const client::HashCache> read_hash_cache_shared(const LineContext& context) {
  // Only a cache: one that cannot be read costs the hashing of every file.
  auto cache = read_parsed(parsed_hashes(), channel_dir(context) / kHashesFile, parse_hash_cache);
  return cache && *cache ? *cache : std::make_shared<const client::HashCache>();
}

client::HashCache read_hash_cache(const LineContext& context) {
  return *read_hash_cache_shared(context);
}

std::expected<void, CoreError> write_hash_cache(const LineContext& context,
                                                const client::HashCache& cache) {
  return write_parsed(parsed_hashes(), channel_dir(context) / kHashesFile,
                      hash_cache_to_json(cache), cache);
}

void report_shots_activity(const LineContext& context, std::uint64_t done, std::uint64_t total,
                           std::uint64_t bytes) {
  if (context.activity) context.activity(Activity{"shots", done, total, bytes});
}

}  // namespace orvel::engine
