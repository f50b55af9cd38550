#pragma once
// The client folder the scan and sync benchmarks measure: 10,000 files of a
// heavy player (a 2 MB options file, 50 characters, 5,000 minimap files,
// 4,000 screenshots), all settled a day ago so the digest cache trusts them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace orvel::bench {

struct FolderStats {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  std::size_t options_bytes = 0;
};

// Fills `client` (which must not exist yet) the same way on every run.
FolderStats build_client_folder(const std::filesystem::path& client);

// Writes a file whose time lies a day back; exits the program on failure.
void write_settled(const std::filesystem::path& path, const std::string& bytes);

// A fresh folder name under $ORVEL_BENCH_DIR (else the system temp folder).
std::filesystem::path scratch_path(const std::string& name);

// Removes `folder` and all it holds when the program exits (one folder only).
void remove_at_exit(const std::filesystem::path& folder);

}  // namespace orvel::bench
