#pragma once
// One difference between two versions of a client's settings, and the JSON
// form shared with the server and the page.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/changes/action.hpp"
#include "core/json/access.hpp"

namespace orvel::changes {

enum class PartChange { Added, Removed, Changed };
inline constexpr std::string_view kPartChangeWords[] = {"added", "removed", "changed"};

struct AreaCount {
  std::uint64_t new_ = 0;  // "new"
  std::uint64_t changed = 0;
  friend bool operator==(const AreaCount&, const AreaCount&) = default;
};

// Floors iterate in ascending numeric order (-1, 7, 10).
using Floors = std::map<std::int64_t, AreaCount>;

struct Change {
  struct Option {
    std::string key;
    json::Value from;  // null where the member was absent
    json::Value to;
    friend bool operator==(const Option&, const Option&);  // JSON values by json_equal
  };
  struct ActiveSet {
    std::string from;
    std::string to;
    friend bool operator==(const ActiveSet&, const ActiveSet&) = default;
  };
  struct SetAdded {
    std::string set;
    friend bool operator==(const SetAdded&, const SetAdded&) = default;
  };
  struct SetRemoved {
    std::string set;
    friend bool operator==(const SetRemoved&, const SetRemoved&) = default;
  };
  struct Button {
    std::string set;
    std::int64_t bar = 0;
    std::int64_t button = 0;
    std::optional<Action> from;
    std::optional<Action> to;
    friend bool operator==(const Button&, const Button&) = default;
  };
  struct Key {
    std::string set;
    bool chat_on = false;
    std::string key;
    std::optional<std::string> from;
    std::optional<std::string> to;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct Section {
    std::string section;
    friend bool operator==(const Section&, const Section&) = default;
  };
  struct CharacterAdded {
    std::string character;
    friend bool operator==(const CharacterAdded&, const CharacterAdded&) = default;
  };
  struct CharacterRemoved {
    std::string character;
    friend bool operator==(const CharacterRemoved&, const CharacterRemoved&) = default;
  };
  struct CharacterPart {
    std::string character;
    std::string part;
    PartChange change = PartChange::Changed;
    friend bool operator==(const CharacterPart&, const CharacterPart&) = default;
  };
  struct Minimap {
    Floors floors;
    friend bool operator==(const Minimap&, const Minimap&) = default;
  };
  struct Markers {
    friend bool operator==(const Markers&, const Markers&) = default;
  };
  struct Screenshots {
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
    friend bool operator==(const Screenshots&, const Screenshots&) = default;
  };

  std::variant<Option, ActiveSet, SetAdded, SetRemoved, Button, Key, Section, CharacterAdded,
               CharacterRemoved, CharacterPart, Minimap, Markers, Screenshots>
      value;

  // The "kind" word of this change.
  std::string_view kind() const;

  friend bool operator==(const Change&, const Change&) = default;
};

// The "kind" words, in the variant's order.
inline constexpr std::string_view kChangeKinds[] = {
    "option",  "active_set", "set_added",       "set_removed",       "button",
    "key",     "section",    "character_added", "character_removed", "character_part",
    "minimap", "markers",    "screenshots"};

// Object shape ("kind" anywhere, unknown members ignored) or array shape.
json::Read<Change> read_change(const json::Value& v);
// Lenient: keeps, in order, the elements that read; anything else (and a
// value that is not an array) gives nothing.
std::vector<Change> read_change_list(const json::Value& v);

// {"kind": word, every field in declared order, absent sides as null}.
json::Value change_to_json(const Change& c);
json::Value change_list_to_json(const std::vector<Change>& list);
// The compact JSON text: the same bytes as writing change_list_to_json.
std::string change_list_text(const std::vector<Change>& list);

json::Read<PartChange> read_part_change(const json::Value& v);

}  // namespace orvel::changes
