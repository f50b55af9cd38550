#pragma once
// What one action-bar button does, and the readers that interpret the
// client's own action-bar and key-map entries.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/json/access.hpp"

namespace orvel::changes {

struct Action {
  struct Text {
    std::string text;
    bool auto_ = false;  // the client sends the text at once ("auto")
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Item {
    std::int64_t item = 0;
    std::string how;  // the client's own word; empty when the entry names none
    friend bool operator==(const Item&, const Item&) = default;
  };
  struct Equip {
    std::int64_t item = 0;
    friend bool operator==(const Equip&, const Equip&) = default;
  };
  struct Builtin {
    std::string action;
    friend bool operator==(const Builtin&, const Builtin&) = default;
  };
  struct Other {
    std::string raw;  // compact JSON text of the entry's action setting
    friend bool operator==(const Other&, const Other&) = default;
  };

  std::variant<Text, Item, Equip, Builtin, Other> value;

  friend bool operator==(const Action&, const Action&) = default;
};

// The "type" words, in the variant's order.
inline constexpr std::string_view kActionTypes[] = {"text", "item", "equip", "builtin", "other"};

// {"type": word, fields in declared order}.
json::Value action_to_json(const Action& a);
// Object shape ("type" anywhere, unknown members ignored) or array shape.
json::Read<Action> read_action(const json::Value& v);

struct ButtonMapping {
  std::int64_t bar = 0;
  std::int64_t button = 0;
  Action action;
};

struct KeyBinding {
  std::string key;
  std::string action;
};

// One entry of a hotkey set's action-bar mappings; none when it lacks whole
// bar and button numbers.
std::optional<ButtonMapping> read_button_mapping(const json::Value& entry);
// One entry of a "chatOff"/"chatOn" key map; none without a string key sequence.
std::optional<KeyBinding> read_key_binding(const json::Value& entry);

// A JSON integer that fits signed 64 bits (no fraction, no exponent).
std::optional<std::int64_t> whole_number(const json::Value& v);

}  // namespace orvel::changes
