#pragma once
// Converting between a client folder and the files of a market item: what a
// player publishes (build_pick) and what applying an item writes locally
// (apply_pick). Personal sections of the options file never travel, and a
// character's files travel under the neutral folder 0.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/core_error.hpp"
#include "core/json/access.hpp"
#include "core/json/enum_set.hpp"

namespace orvel::client {

enum class MarketPart { Hotkeys, Options, Characters, Minimap };

inline constexpr std::string_view kMarketPartWords[] = {"hotkeys", "options", "characters",
                                                        "minimap"};
inline constexpr MarketPart kAllMarketParts[] = {MarketPart::Hotkeys, MarketPart::Options,
                                                 MarketPart::Characters, MarketPart::Minimap};

constexpr std::string_view market_part_word(MarketPart p) {
  return kMarketPartWords[static_cast<int>(p)];
}

using MarketPartSet = json::EnumSet<MarketPart, kAllMarketParts>;

struct Pick {
  MarketPartSet parts;
  std::vector<std::string> hotkey_sets;  // empty: every set
  std::optional<std::string> character;  // the character folder to publish
};

struct ApplyOptions {
  bool replace_sets = false;
  bool keep_markers = false;
  std::vector<std::string> characters;  // the character folders that receive the item's files
};

struct ItemFile {
  std::string path;  // relative to the client folder, '/'-separated
  std::string content;
  // Where the content lies on disk instead, for a downloaded item: empty
  // when `content` holds it. The options file is always held in `content`.
  std::filesystem::path staged{};
};

json::Read<MarketPart> read_market_part(const json::Value& v);
// A JSON array; repeats count once.
json::Read<MarketPartSet> read_market_part_set(const json::Value& v);
json::Value market_part_set_to_json(MarketPartSet parts);
json::Read<Pick> read_pick(const json::Value& v);
json::Read<ApplyOptions> read_apply_options(const json::Value& v);

// The names of the local hotkey sets in the file's order; empty on any problem.
std::vector<std::string> hotkey_set_names(const std::filesystem::path& client_dir);

// The picked files, sorted by path. Writes nothing.
std::expected<std::vector<ItemFile>, CoreError> build_pick(const std::filesystem::path& client_dir,
                                                           const Pick& pick);

// The files to write for a received item, in the order they were made.
// Writes nothing; fails with "nada para aplicar" when nothing applies.
std::expected<std::vector<ItemFile>, CoreError> apply_pick(const std::filesystem::path& client_dir,
                                                           std::span<const ItemFile> files,
                                                           const ApplyOptions& how);

}  // namespace orvel::client
