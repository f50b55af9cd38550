#pragma once
// The one way the program writes a file: a temporary file in the same folder,
// fsync, rename over the target, then (when asked) fsync of the folder. A
// crash leaves either the old or the new file, never a half-written one.
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace orvel::platform {

// Temporary names look like ".<name>.<random>.orvelbackup-tmp"; scans skip them.
inline constexpr std::string_view kTempSuffix = ".orvelbackup-tmp";

struct WriteOptions {
  bool sync_folder = true;  // also fsync the folder so the rename survives a crash
  unsigned mode = 0644;     // permissions of a new file (0600 for secrets)
};

std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target,
                                                       std::string_view bytes,
                                                       const WriteOptions& options = {});

// The whole content of a file.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

}  // namespace orvel::platform
