#pragma once
// Listing and scanning the files of a client folder. A scan reuses the
// digest of a file whose size and nanosecond time have not changed, so an
// unchanged folder costs one stat per file and the options file's
// normalisation.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/client/category.hpp"
#include "core/client/core_error.hpp"
#include "core/client/entry.hpp"
#include "platform/clock.hpp"

namespace orvel::client {

struct LocalFile {
  std::string path;  // relative, '/'-separated
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // Unix seconds, 0 before the epoch
  // The file's own path inside the client folder it was listed from; links
  // not resolved. Made on demand: a listing of thousands of screenshots
  // should not hold a second, component-split path per file.
  std::filesystem::path full(const std::filesystem::path& client_dir) const {
    return client_dir / path;
  }
};

// Where a scanned entry's bytes are: a file on disk, bytes in memory (the
// normalised options) or nowhere on this computer.
struct PathSource {
  // The client folder as the scan spelled it, its separator included: the
  // file is this text followed by the entry's path (raw bytes, links not
  // resolved). One text shared by all of a scan's files, as a scan lists
  // thousands of them and reads few.
  std::shared_ptr<const std::string> folder;
};
struct BytesSource {
  std::string bytes;
};
struct MissingSource {};
// The options file on disk, normalised when read; a result that no longer
// has `sha256` (the file changed since the scan) is a Mismatch of `relative`.
struct OptionsSource {
  std::filesystem::path full;
  std::string relative;
  std::string sha256;
};
using FileSource = std::variant<PathSource, BytesSource, MissingSource, OptionsSource>;

struct ScannedFile {
  Entry entry;
  FileSource source;
};

struct CachedDigest {
  std::uint64_t size = 0;
  // Whole nanoseconds since the epoch of the last-write time. 0 never
  // matches: before 1970, or a file too fresh to trust (see scan_client).
  std::uint64_t modified = 0;
  std::string sha256;
};

// Relative path → the digest last computed for it.
using HashCache = std::map<std::string, CachedDigest>;

// The options file's normalised digests keyed by the raw file's path, size
// and nanosecond time, kept in memory across the scans of one process (the
// same racy rule as the digest cache decides what may be kept). A scan that
// finds them reuses them instead of normalising the file again, and hands
// an OptionsSource that normalises only when read. Safe across threads.
class OptionsDigestCache {
 public:
  struct Digests {
    std::uint64_t raw_size = 0;
    std::uint64_t raw_modified = 0;  // nanoseconds; 0 never matches
    std::uint64_t size = 0;          // of the normalised content
    std::string sha256;
    std::string compare;
  };
  std::optional<Digests> find(const std::filesystem::path& full, std::uint64_t raw_size,
                              std::uint64_t raw_modified) const;
  void keep(const std::filesystem::path& full, Digests digests);

 private:
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, Digests> digests_;
};

// Every file of one category, sorted by path; what cannot be read is left out.
std::vector<LocalFile> list_client_files(const std::filesystem::path& client_dir,
                                         Category category);

// Entries of the given categories, sorted by path. The cache is read and
// rewritten: records of scanned categories are replaced by what this scan
// found, records of other categories stay. `clock` tells which files are too
// fresh for the cache to trust.
std::expected<std::vector<ScannedFile>, CoreError> scan_client(
    const std::filesystem::path& client_dir, std::span<const Category> categories, HashCache& cache,
    const platform::Clock& clock);
std::expected<std::vector<ScannedFile>, CoreError> scan_client(
    const std::filesystem::path& client_dir, std::span<const Category> categories,
    HashCache& cache);
// As above, with the options file's digests reused from `options` when its
// raw size and time are unchanged (a cached scan answers the same entries).
std::expected<std::vector<ScannedFile>, CoreError> scan_client(
    const std::filesystem::path& client_dir, std::span<const Category> categories, HashCache& cache,
    const platform::Clock& clock, OptionsDigestCache& options);
// As above, telling in `cache_changed` whether the scan changed the cache at
// all (a record added, replaced, dropped or no longer trusted), a scan that
// failed included: an unchanged cache need not be stored again.
std::expected<std::vector<ScannedFile>, CoreError> scan_client(
    const std::filesystem::path& client_dir, std::span<const Category> categories, HashCache& cache,
    const platform::Clock& clock, OptionsDigestCache& options, bool& cache_changed);

// The file's bytes: the file on disk, the normalised options (a Mismatch
// when they no longer have the scanned digest), the bytes held, or the
// failure "o arquivo não está neste computador".
std::expected<std::string, CoreError> read_source(const ScannedFile& file);
// The file a PathSource names, for the entry `file` has.
std::string source_path(const ScannedFile& file);

}  // namespace orvel::client
