#pragma once
// A change as readable lines in the user's language. The texts are plain:
// names from outside (set names, nicknames, values) go in unescaped, and the
// page inserts the lines as text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/changes/action.hpp"
#include "core/changes/change.hpp"
#include "core/json/value.hpp"

namespace orvel::changes {

// The caller's display names; an empty function answers none.
struct Namers {
  std::function<std::optional<std::string>(std::string_view character_id)> character;
  std::function<std::optional<std::string>(std::int64_t item_id)> item;
};

// Zero or more lines; `language` may be a raw tag (pt-BR) or a code.
std::vector<std::string> describe_change(const Change& change, std::string_view language,
                                         const Namers& namers);

// The helpers below take a language code (from pick_language).
std::string render_value(std::string_view language, const json::Value& v);
// Floor 7 is the ground floor; smaller numbers are above it.
std::string floor_name(std::string_view language, std::int64_t floor);
std::string action_text(std::string_view language, const Namers& namers, const Action& action);
std::string builtin_text(std::string_view language, std::string_view name);
std::string character_name(std::string_view language, const Namers& namers, std::string_view id);
std::vector<std::string> minimap_lines(std::string_view language, const Floors& floors);

// Words from a program identifier: "XPAnalyser" → "XP analyser",
// "soundEnabled" → "Sound".
std::string humanize(std::string_view identifier);

}  // namespace orvel::changes
