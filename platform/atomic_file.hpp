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

namespace orvel::platform {

// Temporary names look like ".<name>.<random>.orvelbackup-tmp"; scans skip them.
inline constexpr std::string_view kTempSuffix = ".orvelbackup-tmp";

struct WriteOptions {
  bool sync_folder = true;  // also fsync the folder so the rename survives a crash
  // Permissions of a new file (0600 for secrets). A replaced file keeps its
  // own, except that a private mode (no group or other bits) stays private.
  unsigned mode = 0644;
  // The temporary's file name inside the target's folder, for callers whose
  // temporary name is fixed; a leftover of that name is overwritten. None:
  // a fresh random name.
  std::optional<std::string> temp_name = std::nullopt;
};

// Every failure is answered, the folder's fsync included; on a failure
// before the rename the target is untouched and the temporary removed.
std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target,
                                                       std::string_view bytes,
                                                       const WriteOptions& options = {});

}  // namespace orvel::platform
