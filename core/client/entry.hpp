#pragma once
// A client file as a snapshot or a version records it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::client {

enum class Category { Options, Characters, Minimap, Screenshots };

inline constexpr std::string_view kCategoryWords[] = {"options", "characters", "minimap",
                                                      "screenshots"};

constexpr std::string_view category_word(Category c) { return kCategoryWords[static_cast<int>(c)]; }

struct Entry {
  Category category = Category::Options;
  std::string path;  // relative to the client folder, '/'-separated
  std::uint64_t size = 0;
  std::string sha256;                  // 64 lower-case hex characters
  std::int64_t modified = 0;           // Unix seconds, 0 when unknown
  std::optional<std::string> compare;  // the options file's normalised digest
};

// The list's options file, or none: a list holds at most one.
inline const Entry* first_options(const std::vector<Entry>& entries) {
  for (const auto& e : entries)
    if (e.category == Category::Options) return &e;
  return nullptr;
}

}  // namespace orvel::client
