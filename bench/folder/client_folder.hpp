#pragma once
// The client folders the scan and sync benchmarks measure, all settled a day
// ago so the digest cache trusts them: 10,000 files of a heavy player (a
// 2 MB options file, 50 characters, 5,000 minimap files, 4,000
// screenshots), the same grown tenfold in files, and a small one.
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

// How many files of each kind a folder holds, and between which sizes in
// bytes; its one options file holds `hotkey_sets` sets of 300 action-bar
// buttons (17 make 2 MB). The last character has one file fewer, so the
// heavy player's folder holds 10,000 files in all.
struct FolderShape {
  int hotkey_sets = 17;
  int characters = 50;
  int files_per_character = 20;
  std::size_t character_min = 200, character_max = 20000;
  int minimap = 5000;
  std::size_t minimap_min = 1000, minimap_max = 40000;
  int screenshots = 4000;
  std::size_t screenshot_min = 50 * 1024, screenshot_max = 500 * 1024;
};
inline constexpr FolderShape kHeavyPlayer{};
// A shape's kinds with contents of a few KB.
constexpr FolderShape with_small_contents(FolderShape shape) {
  shape.character_min = shape.minimap_min = 200;
  shape.character_max = shape.minimap_max = 4000;
  shape.screenshot_min = 512;
  shape.screenshot_max = 4096;
  return shape;
}
// 100,000 files: ten times each kind. Their contents are smaller, so the
// folder and what a first save uploads stay within a few hundred MB; the
// figures that use it stand on the number of files.
inline constexpr FolderShape kTenfoldFiles =
    with_small_contents({.characters = 500, .minimap = 50000, .screenshots = 40000});
// 500 files and a small options file: a line whose every version costs
// little to save and to keep.
inline constexpr FolderShape kSmallFolder =
    with_small_contents({.hotkey_sets = 1, .characters = 5, .minimap = 400, .screenshots = 0});

// Fills `client` (which must not exist yet) the same way on every run.
FolderStats build_client_folder(const std::filesystem::path& client,
                                const FolderShape& shape = kHeavyPlayer);

// Writes a file whose time lies a day back; exits the program on failure.
void write_settled(const std::filesystem::path& path, const std::string& bytes);

// A fresh folder name under $ORVEL_BENCH_DIR (else the system temp folder).
std::filesystem::path scratch_path(const std::string& name);

// Removes `folder` and all it holds when the program exits (one folder only).
void remove_at_exit(const std::filesystem::path& folder);

}  // namespace orvel::bench
