#pragma once
// File metadata with nanosecond times and the directory walk the client
// scan stands on. Links are followed everywhere: a link is reported as what
// it points to.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace orvel::platform {

struct FileStat {
  bool is_file = false;
  bool is_dir = false;
  std::uint64_t size = 0;
  // Last-write time as the kernel keeps it (st_mtim); negative before 1970.
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  // What tells one file from another and any change to it apart: the device
  // and inode (a rename-over gives a new one) and the status-change time
  // (st_ctim), which every write, rename or attribute change moves.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t ctime_sec = 0;
  std::int64_t ctime_nsec = 0;
  bool operator==(const FileStat&) const = default;
};

// stat(2): follows links.
std::expected<FileStat, std::error_code> stat_path(const std::filesystem::path& path);

struct WalkFile {
  // The root and the components joined (raw bytes); links not resolved. A
  // text, not a path: a caller makes a path only of a file it opens.
  std::string_view full;
  std::string_view relative;  // the components below the root, '/'-separated (raw bytes)
  // The file's metadata; an error when the entry is listed as a file but its
  // metadata cannot be read.
  const std::expected<FileStat, std::error_code>& stat;
};

// Walks `root` (depth 0) down to `max_depth` inclusive, following links to
// folders and files, and calls `visit` for every entry that is a file. What
// the walk cannot use (an unlistable folder, a broken link, a link loop, a
// missing root) is skipped and the walk goes on.
void walk_files(const std::filesystem::path& root, int max_depth,
                const std::function<void(const WalkFile&)>& visit);

}  // namespace orvel::platform
