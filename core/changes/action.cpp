/*
 * Converts Action values to and from a tagged JSON form, and interprets raw action-bar and key-map
 * entries. The field tables and specs drive read_action, while action_to_json writes the same
 * member names by hand, so a renamed or added field has to change in both places. The two entry
 * readers don't use the tagged form: they probe members of the raw entry, answer nothing when its
 * identifying parts are missing, and keep a setting they can't interpret as its JSON text.
 */
#include "core/changes/action.hpp"

#include "core/json/record.hpp"
#include "core/json/write.hpp"

namespace orvel::changes {

namespace {

using json::Field;
using json::Presence;
using json::RecordSpec;
using json::Value;

// The JSON name is plain "auto"; the member is auto_ because auto is a C++ keyword.
constexpr Field<Action::Text> kTextFields[] = {
    json::field<&Action::Text::text, json::read_string>("text", Presence::Required),
    json::field<&Action::Text::auto_, json::read_bool>("auto", Presence::Required),
};
constexpr Field<Action::Item> kItemFields[] = {
    json::field<&Action::Item::item, json::read_i64>("item", Presence::Required),
    json::field<&Action::Item::how, json::read_string>("how", Presence::Required),
};
constexpr Field<Action::Equip> kEquipFields[] = {
    json::field<&Action::Equip::item, json::read_i64>("item", Presence::Required),
};
constexpr Field<Action::Builtin> kBuiltinFields[] = {
    json::field<&Action::Builtin::action, json::read_string>("action", Presence::Required),
};
constexpr Field<Action::Other> kOtherFields[] = {
    json::field<&Action::Other::raw, json::read_string>("raw", Presence::Required),
};

const RecordSpec<Action::Text> kText{"struct Text", kTextFields};
const RecordSpec<Action::Item> kItem{"struct Item", kItemFields};
const RecordSpec<Action::Equip> kEquip{"struct Equip", kEquipFields};
const RecordSpec<Action::Builtin> kBuiltin{"struct Builtin", kBuiltinFields};
const RecordSpec<Action::Other> kOther{"struct Other", kOtherFields};

const json::TagSpec kActionTag{"enum Action", "type", "an action type", kActionTypes};

}  // namespace

// Drops read_i64's error, so callers can test the result directly in a condition. That test asks
// whether a number was read, not whether it is nonzero: 0 still counts as present.
std::optional<std::int64_t> whole_number(const Value& v) {
  auto n = json::read_i64(v);
  if (!n) return std::nullopt;
  return *n;
}

Value action_to_json(const Action& a) {
  Value out = Value::object();
  // index() counts the variant's alternatives from 0, so an Equip (index 2) gets "equip".
  // Reordering the variant without kActionTypes would mislabel actions.
  out["type"] = std::string(kActionTypes[a.value.index()]);
  std::visit(
      [&out](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Action::Text>) {
          out["text"] = x.text;
          out["auto"] = x.auto_;
        } else if constexpr (std::is_same_v<T, Action::Item>) {
          out["item"] = x.item;
          out["how"] = x.how;
        } else if constexpr (std::is_same_v<T, Action::Equip>) {
          out["item"] = x.item;
        } else if constexpr (std::is_same_v<T, Action::Builtin>) {
          out["action"] = x.action;
        } else {
          out["raw"] = x.raw;
        }
      },
      a.value);
  return out;
}

json::Read<Action> read_action(const Value& v) {
  // The specs stand in the order of the variant and of kActionTypes; a new alternative needs the
  // same position in all three.
  return json::read_tagged<Action>(v, kActionTag, kText, kItem, kEquip, kBuiltin, kOther);
}

std::optional<ButtonMapping> read_button_mapping(const Value& entry) {
  auto bar = whole_number(json::member_or_null(entry, "actionBar"));
  if (!bar) return std::nullopt;
  auto button = whole_number(json::member_or_null(entry, "actionButton"));
  if (!button) return std::nullopt;
  const Value& setting = json::member_or_null(entry, "actionsetting");

  // The order of these rules is the tie-break between members that could
  // each describe the action.
  Action action{Action::Other{json::write(setting)}};
  // Other is already in place here, so a setting that is no object, or an object that matches none
  // of the rules below, keeps its whole text instead of dropping the button.
  if (setting.is_object()) {
    const Value& chat = json::member_or_null(setting, "chatText");
    const Value& send = json::member_or_null(setting, "sendAutomatically");
    const Value& use_type = json::member_or_null(setting, "useType");
    const Value& name = json::member_or_null(setting, "action");
    if (chat.is_string()) {
      // A sendAutomatically that is not a boolean counts as false. An empty chatText is still a
      // string, so it wins over a useObject in the same setting.
      action.value = Action::Text{chat.get<std::string>(), send.is_boolean() && send.get<bool>()};
    } else if (auto use = whole_number(json::member_or_null(setting, "useObject"))) {
      action.value =
          Action::Item{*use, use_type.is_string() ? use_type.get<std::string>() : std::string()};
    } else if (auto equip = whole_number(json::member_or_null(setting, "equipItem"))) {
      action.value = Action::Equip{*equip};
    } else if (name.is_string()) {
      action.value = Action::Builtin{name.get<std::string>()};
    }
  }
  return ButtonMapping{*bar, *button, std::move(action)};
}

std::optional<KeyBinding> read_key_binding(const Value& entry) {
  const Value& key = json::member_or_null(entry, "keysequence");
  if (!key.is_string()) return std::nullopt;
  const Value& setting = json::member_or_null(entry, "actionsetting");
  const Value& name = json::member_or_null(setting, "action");
  // An action that is not a string doesn't lose the binding: {"action":5} is kept as that JSON
  // text. The result alone doesn't tell such text from a plain action name.
  return KeyBinding{key.get<std::string>(),
                    name.is_string() ? name.get<std::string>() : json::write(setting)};
}

}  // namespace orvel::changes
