#pragma once
// A client file as a snapshot or a version records it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::client {

enum class Category { Options, Characters, Minimap, Screenshots };

inline constexpr std::string_view kCategoryWords[] = {"options", "characters", "minimap",
                                                      "screenshots"};

constexpr std::string_view category_word(Category c) { return kCategoryWords[static_cast<int>(c)]; }

// A file as a version's file list gives it, on the wire and in the stored
// state alike.
struct FileEntry {
  std::string path;    // relative to the client folder, '/'-separated
  std::string sha256;  // 64 lower-case hex characters
  std::uint64_t size = 0;
  std::int64_t modified = 0;           // Unix seconds, 0 when unknown
  std::optional<std::string> compare;  // the options file's normalised digest
};

// A client file as a snapshot or a version records it: the file, and the
// category its path gives it.
struct Entry : FileEntry {
  Category category = Category::Options;

  Entry() = default;
  Entry(Category c, FileEntry file) : FileEntry(std::move(file)), category(c) {}
  Entry(Category c, std::string path, std::uint64_t size, std::string sha256, std::int64_t modified,
        std::optional<std::string> compare = std::nullopt)
      : FileEntry{std::move(path), std::move(sha256), size, modified, std::move(compare)},
        category(c) {}
};

// The list's options file, or none: a list holds at most one.
inline const Entry* first_options(const std::vector<Entry>& entries) {
  for (const auto& e : entries)
    if (e.category == Category::Options) return &e;
  return nullptr;
}

}  // namespace orvel::client
