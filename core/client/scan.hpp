#pragma once
// Listing and scanning the files of a client folder. A scan reuses the
// digest of a file whose size and nanosecond time have not changed, so an
// unchanged folder costs one stat per file and the options file's
// normalisation.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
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
  std::string path;            // relative, '/'-separated
  std::filesystem::path full;  // as the walk found it; links not resolved
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // Unix seconds, 0 before the epoch
};

// Where a scanned entry's bytes are: a file on disk, bytes in memory (the
// normalised options) or nowhere on this computer.
struct PathSource {
  std::filesystem::path full;
};
struct BytesSource {
  std::string bytes;
};
struct MissingSource {};
using FileSource = std::variant<PathSource, BytesSource, MissingSource>;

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

std::expected<std::string, CoreError> read_source(const FileSource& source);

}  // namespace orvel::client
