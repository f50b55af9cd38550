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
  // `ahead`: the value holds more than the bytes, which the file still has.
  void keep(const fs::path& path, std::string bytes, std::shared_ptr<const T> value,
            const std::optional<FileIdentity>& identity, bool ahead = false) {
    std::lock_guard hold(lock_);
    kept_[path] = Kept{std::move(bytes), std::move(value), identity, ahead};
  }
  void forget(const fs::path& path) {
    std::lock_guard hold(lock_);
    kept_.erase(path);
  }

  struct Kept {
    std::string bytes;
    std::shared_ptr<const T> value;
    std::optional<FileIdentity> identity;  // none: the file must be read to be believed
    bool ahead = false;
  };
  // Takes the kept record out while it is still the file's (the same
  // identity, or else the very bytes `read`); the reads in the meantime
  // read the file.
  std::optional<Kept> take(const fs::path& path, const FileIdentity& identity,
                           const std::string* read = nullptr) {
    std::lock_guard hold(lock_);
    auto it = kept_.find(path);
    if (it == kept_.end()) return std::nullopt;
    if (it->second.identity != identity && (!read || it->second.bytes != *read))
      return std::nullopt;
    Kept taken = std::move(it->second);
    kept_.erase(it);
    return taken;
  }

 private:
  mutable std::mutex lock_;
  std::map<fs::path, Kept> kept_;
};

ParsedFiles<client::Synced>& parsed_synced() {
  static ParsedFiles<client::Synced> files;
  return files;
}

// hashes.json is written without flushes. It is only a cache: a record is
// believed only while its file has the size and nanosecond time it names,
// so a former file costs hashing again, never a wrong digest, and one a
// crash left empty or cut short does not parse and counts as no cache.
// Flushing the whole cache at every cycle that changes a file would cost
// more than that.
constexpr bool kFlushHashes = false;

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

// Writes a state record's bytes and keeps them with it, so the next read of
// the unchanged file costs no read and no parse.
template <class T>
std::expected<void, CoreError> write_parsed(ParsedFiles<T>& files, const fs::path& path,
                                            std::string bytes, std::shared_ptr<const T> record,
                                            bool flush = true) {
  if (auto w = write_state_file(path, bytes, flush); !w) {
    // The file may or may not have been replaced.
    files.forget(path);
    return w;
  }
  // A file of another size is not the one just written: read it next time.
  auto identity = identity_of(path);
  if (identity && identity->size != bytes.size()) identity.reset();
  files.keep(path, std::move(bytes), std::move(record), identity);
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

std::expected<void, CoreError> write_state_file(const fs::path& path, std::string_view bytes,
                                                bool flush) {
  if (path.has_parent_path()) {
    if (auto made = platform::make_dirs(path.parent_path()); !made)
      return std::unexpected(CoreError::io(path.parent_path(), made.error()));
  }
  return write_through_temp(path, temp_name_of(path), bytes, flush);
}

std::expected<void, CoreError> write_json_atomic(const fs::path& path, const json::Value& value) {
  return write_state_file(path, json::write(value, json::Layout::Pretty2));
}

std::expected<std::shared_ptr<const client::Synced>, CoreError> read_synced_shared(
    const LineContext& context) {
  const fs::path path = channel_dir(context) / kSyncedFile;
  auto synced = read_parsed(parsed_synced(), path,
                            [](std::string_view text) -> std::optional<client::Synced> {
                              auto read = client::parse_synced(text);
                              if (!read) return std::nullopt;
                              return std::move(*read);
                            });
  if (!synced) return std::unexpected(CoreError::io(path, synced.error()));
  return std::move(*synced);
}

std::expected<std::optional<client::Synced>, CoreError> read_synced_state(
    const LineContext& context) {
  auto synced = read_synced_shared(context);
  if (!synced) return std::unexpected(std::move(synced.error()));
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
  auto synced = std::make_shared<client::Synced>(client::Synced{std::to_string(version), files});
  std::string text = json::write(client::synced_to_value(*synced), json::Layout::Pretty2);
  return write_parsed(parsed_synced(), dir / kSyncedFile, std::move(text),
                      std::shared_ptr<const client::Synced>(std::move(synced)));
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

std::string hash_cache_text(const client::HashCache& cache, std::size_t size_hint) {
  std::string out;
  out.reserve(size_hint);
  json::TextWriter w(out, json::Layout::Pretty2);
  w.begin_object();
  for (const auto& [path, d] : cache) {
    w.key(path);
    w.begin_array();
    w.unsigned_number(d.size);
    w.unsigned_number(d.modified);
    w.string(d.sha256);
    w.end_array();
  }
  w.end_object();
  w.finish();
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

client::HashCache read_hash_cache(const LineContext& context) {
  HashCacheLease lease = take_hash_cache(context);
  return lease.cache();  // a copy; the lease goes back as it was
}

std::expected<void, CoreError> write_hash_cache(const LineContext& context,
                                                const client::HashCache& cache) {
  return write_parsed(
      parsed_hashes(), channel_dir(context) / kHashesFile, hash_cache_text(cache),
      std::shared_ptr<const client::HashCache>(std::make_shared<client::HashCache>(cache)),
      kFlushHashes);
}

HashCacheLease::HashCacheLease(HashCacheLease&& other) noexcept = default;

HashCacheLease::~HashCacheLease() {
  // Not stored: the kept record goes back as the scan left it, to be
  // written at the next store if the scan changed it. Its records are no
  // less true than the file's, each checked against its file's size and
  // time.
  if (cache_ && identity_)
    parsed_hashes().keep(path_, std::move(bytes_), std::move(cache_), identity_, changed_);
}

HashCacheLease take_hash_cache(const LineContext& context) {
  HashCacheLease lease;
  lease.path_ = channel_dir(context) / kHashesFile;
  ParsedFiles<client::HashCache>& files = parsed_hashes();
  // Taken before the read: a change after it shows at the next look.
  lease.identity_ = identity_of(lease.path_);
  std::optional<ParsedFiles<client::HashCache>::Kept> kept;
  if (lease.identity_) kept = files.take(lease.path_, *lease.identity_);
  if (!kept && lease.identity_) {
    // Only a cache: one that cannot be read or parsed costs the hashing of
    // every file.
    if (auto text = platform::read_file(lease.path_)) {
      kept = files.take(lease.path_, *lease.identity_, &*text);
      if (!kept) {
        if (auto parsed = parse_hash_cache(*text))
          kept = {std::move(*text), std::make_shared<client::HashCache>(std::move(*parsed)),
                  std::nullopt, false};
      }
    }
  }
  if (!kept) {
    lease.identity_.reset();  // nothing to give back
    lease.cache_ = std::make_shared<client::HashCache>();
    return lease;
  }
  // The kept digest caches are made non-const and handed to no one but a
  // lease, which has this one to itself: changed in place, no copy made.
  lease.cache_ = std::const_pointer_cast<client::HashCache>(std::move(kept->value));
  lease.bytes_ = std::move(kept->bytes);
  lease.changed_ = kept->ahead;
  return lease;
}

std::expected<void, CoreError> store_hash_cache(HashCacheLease lease) {
  // An unchanged cache would be written byte for byte again: it goes back
  // as it is when the lease is dropped, at the cost of no flush.
  if (!lease.changed_ && platform::stat_path(lease.path_)) return {};
  // About the size the file had: a cycle changes few records.
  std::string text = hash_cache_text(*lease.cache_, lease.bytes_.size() + lease.bytes_.size() / 16);
  return write_parsed(parsed_hashes(), lease.path_, std::move(text),
                      std::shared_ptr<const client::HashCache>(std::move(lease.cache_)),
                      kFlushHashes);
}

void report_shots_activity(const LineContext& context, std::uint64_t done, std::uint64_t total,
                           std::uint64_t bytes) {
  if (context.activity) context.activity(Activity{"shots", done, total, bytes});
}

}  // namespace orvel::engine
