#pragma once
// The one way the program writes a file durably: a temporary file in the
// target's folder, write, fsync, rename over the target, then (when asked)
// fsync of the folder, each step through the file layer. A crash leaves
// either the old or the new file, never a half-written one.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace orvel::platform {

// Temporary names look like ".<name>.<random>.orvelbackup-tmp"; scans skip them.
inline constexpr std::string_view kTempSuffix = ".orvelbackup-tmp";

struct WriteOptions {
  // The temporary is flushed before the rename, so that a crash leaves the
  // old or the new file. Off only for a file whose loss costs nothing but
  // work: a crash may then leave it empty or cut short (never another
  // file's bytes), or the former one.
  bool sync_file = true;
  bool sync_folder = true;  // also fsync the folder so the rename survives a crash
  // Permissions of a new file (0600 for secrets). A replaced file keeps its
  // own, except that a private mode (no group or other bits) stays private.
  unsigned mode = 0644;
  // The temporary's file name inside the target's folder, for callers whose
  // temporary name is fixed; a leftover of that name is overwritten. None:
  // a fresh random name.
  std::optional<std::string> temp_name = std::nullopt;
};

// The content of another file, read piece by piece so that a large file is
// never held whole in memory.
struct FileContent {
  // Explicit, so that a text literal is always bytes, never a path.
  explicit FileContent(std::filesystem::path source) : path(std::move(source)) {}
  std::filesystem::path path;
};
// What a write puts in the file: bytes held by the caller, or another file's.
using WriteContent = std::variant<std::string_view, FileContent>;

// A failed write: the error, and the file the failing step worked on. That
// is the temporary while it is made, filled and flushed; the source
// (FileContent) when it cannot be read; the target from the rename on, the
// folder's flush included. A caller that needs only the error takes it as
// the std::error_code it is.
struct WriteFailure : std::error_code {
  std::filesystem::path path;
};

// Every failure is answered, the folder's fsync included; on a failure
// before the rename the target is untouched and the temporary removed.
std::expected<void, WriteFailure> write_file_atomic(const std::filesystem::path& target,
                                                    const WriteContent& content,
                                                    const WriteOptions& options = {});

}  // namespace orvel::platform
