#pragma once
// The kinds of settings an account backs up.
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/client/entry.hpp"
#include "core/json/access.hpp"
#include "core/json/enum_set.hpp"

namespace orvel::changes {

enum class Part { Hotkeys, Options, Characters, Minimap, Screenshots };

inline constexpr std::string_view kPartWords[] = {"hotkeys", "options", "characters", "minimap",
                                                  "screenshots"};
inline constexpr Part kAllParts[] = {Part::Hotkeys, Part::Options, Part::Characters, Part::Minimap,
                                     Part::Screenshots};

constexpr std::string_view part_word(Part p) { return kPartWords[static_cast<int>(p)]; }

using PartSet = json::EnumSet<Part, kAllParts>;

// Every part but screenshots.
PartSet default_parts();

// Options are covered by hotkeys or options; the other categories by the part
// of the same name.
bool category_chosen(PartSet parts, client::Category category);

// Whether a top-level key of the options file belongs to the chosen parts:
// the filter the options merges take.
bool part_key_filter(PartSet parts, std::string_view key);

json::Read<Part> read_part(const json::Value& v);
// A JSON array; repeats count once, order does not matter.
json::Read<PartSet> read_part_set(const json::Value& v);
// A JSON array read in its own order (a command's "parts" argument).
json::Read<std::vector<Part>> read_part_list(const json::Value& v);

json::Value part_to_json(Part p);
json::Value part_set_to_json(PartSet parts);

}  // namespace orvel::changes
