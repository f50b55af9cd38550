/*
 * Reads and writes Change values as JSON tagged by kind. Each kind has a field table and a spec,
 * and with_kinds hands the same list of specs to read_change and change_to_json, so both
 * directions follow one description. A new kind therefore needs an alternative in the variant, a
 * word in kChangeKinds and a spec in with_kinds, all at the same position. A single change that
 * doesn't read gives an error, while read_change_list leaves such elements out.
 */
#include "core/changes/change.hpp"

#include <charconv>

#include "core/json/equal.hpp"
#include "core/json/record.hpp"
#include "core/json/write.hpp"

namespace orvel::changes {

// Written out because the two JSON sides compare by json_equal, not by Value's own ==. The
// defaulted equality of Change reaches this one through the variant.
bool operator==(const Change::Option& a, const Change::Option& b) {
  return a.key == b.key && json::json_equal(a.from, b.from) && json::json_equal(a.to, b.to);
}

std::string_view Change::kind() const { return kChangeKinds[value.index()]; }

namespace {

using json::Field;
using json::Presence;
using json::RecordSpec;
using json::Value;

// Accepts null like any other value, which is how an Option shows that a side was absent.
json::Read<Value> read_any(const Value& v) { return v; }

// Null is a successful read of no action. Anything else must read as an action, and its error is
// passed up instead of being taken for an absent side.
json::Read<std::optional<Action>> read_opt_action(const Value& v) {
  if (v.is_null()) return std::optional<Action>{};
  auto a = read_action(v);
  if (!a) return std::unexpected(a.error());
  return std::optional<Action>(std::move(*a));
}

// Floor names are written in one canonical decimal form (no plus sign, no
// leading zero, no "-0"); only that form reads, so two members can never name
// the same floor.
std::optional<std::int64_t> read_floor_name(std::string_view s) {
  // The sign is set aside only for the digit checks; from_chars below parses s with its sign.
  std::string_view digits = s.starts_with('-') ? s.substr(1) : s;
  // A lone "-" leaves no digits, and "07" and "-07" fail on the leading zero. "0" passes, but "-0"
  // needs its own test because its digits are also just "0".
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0') || s == "-0") return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // With the characters already checked, what can still fail is the range: "9223372036854775808"
  // is one past the largest signed 64-bit number and is refused, while "-9223372036854775808"
  // reads.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// The counterpart of read_opt_action: no action is written as null, which reads back as no action.
Value write_opt_action(const std::optional<Action>& a) { return json::or_null(a, action_to_json); }

Value write_part_change(PartChange change) {
  // The enumerators count from 0 in the order of kPartChangeWords, so Removed (1) gives "removed".
  // Both must be reordered together.
  return std::string(kPartChangeWords[static_cast<int>(change)]);
}

constexpr Field<AreaCount> kAreaCountFields[] = {
    json::field<&AreaCount::new_, json::read_u64>("new", Presence::Required),
    json::field<&AreaCount::changed, json::read_u64>("changed", Presence::Required),
};
const RecordSpec<AreaCount> kAreaCount{"struct AreaCount", kAreaCountFields};

// All or nothing: the first bad floor name or count fails the whole map, and the floors read
// before it are discarded.
json::Read<Floors> read_floors(const Value& v) {
  if (!v.is_object()) return std::unexpected(json::type_error(v, "a map"));
  Floors floors;
  for (const auto& [name, count] : v.items()) {
    auto floor = read_floor_name(name);
    if (!floor)
      return std::unexpected(json::value_error("string " + json::quote(name), "a floor number"));
    auto c = json::read_record(count, kAreaCount);
    if (!c) return std::unexpected(c.error());
    floors[*floor] = *c;
  }
  return floors;
}

// Floors by number, each its counts.
Value write_floors(const Floors& floors) {
  // to_string gives exactly the form read_floor_name accepts, such as "-1" or "7", so written
  // floors read back. Members are appended in the map's numeric order: 7 comes before 10, where
  // text order would put "10" first.
  Value out = Value::object();
  for (const auto& [floor, count] : floors)
    json::append_member(out, std::to_string(floor), json::record_value(count, kAreaCount));
  return out;
}

using C = Change;

constexpr Field<C::Option> kOptionFields[] = {
    json::field<&C::Option::key, json::read_string>("key", Presence::Required),
    json::field<&C::Option::from, read_any>("from", Presence::Required),
    json::field<&C::Option::to, read_any>("to", Presence::Required),
};
constexpr Field<C::ActiveSet> kActiveSetFields[] = {
    json::field<&C::ActiveSet::from, json::read_string>("from", Presence::Required),
    json::field<&C::ActiveSet::to, json::read_string>("to", Presence::Required),
};
constexpr Field<C::SetAdded> kSetAddedFields[] = {
    json::field<&C::SetAdded::set, json::read_string>("set", Presence::Required),
};
constexpr Field<C::SetRemoved> kSetRemovedFields[] = {
    json::field<&C::SetRemoved::set, json::read_string>("set", Presence::Required),
};
// The two sides name a writer next to their reader, so an Action goes out through action_to_json
// in the same tagged form that read_action takes.
constexpr Field<C::Button> kButtonFields[] = {
    json::field<&C::Button::set, json::read_string>("set", Presence::Required),
    json::field<&C::Button::bar, json::read_i64>("bar", Presence::Required),
    json::field<&C::Button::button, json::read_i64>("button", Presence::Required),
    json::field<&C::Button::from, read_opt_action, write_opt_action>("from", Presence::Optional),
    json::field<&C::Button::to, read_opt_action, write_opt_action>("to", Presence::Optional),
};
constexpr Field<C::Key> kKeyFields[] = {
    json::field<&C::Key::set, json::read_string>("set", Presence::Required),
    json::field<&C::Key::chat_on, json::read_bool>("chat_on", Presence::Required),
    json::field<&C::Key::key, json::read_string>("key", Presence::Required),
    json::field<&C::Key::from, json::read_opt_string>("from", Presence::Optional),
    json::field<&C::Key::to, json::read_opt_string>("to", Presence::Optional),
};
constexpr Field<C::Section> kSectionFields[] = {
    json::field<&C::Section::section, json::read_string>("section", Presence::Required),
};
constexpr Field<C::CharacterAdded> kCharacterAddedFields[] = {
    json::field<&C::CharacterAdded::character, json::read_string>("character", Presence::Required),
};
constexpr Field<C::CharacterRemoved> kCharacterRemovedFields[] = {
    json::field<&C::CharacterRemoved::character, json::read_string>("character",
                                                                    Presence::Required),
};
constexpr Field<C::CharacterPart> kCharacterPartFields[] = {
    json::field<&C::CharacterPart::character, json::read_string>("character", Presence::Required),
    json::field<&C::CharacterPart::part, json::read_string>("part", Presence::Required),
    json::field<&C::CharacterPart::change, read_part_change, write_part_change>("change",
                                                                                Presence::Required),
};
constexpr Field<C::Minimap> kMinimapFields[] = {
    json::field<&C::Minimap::floors, read_floors, write_floors>("floors", Presence::Required),
};
constexpr Field<C::Screenshots> kScreenshotsFields[] = {
    json::field<&C::Screenshots::added, json::read_u64>("added", Presence::Required),
    json::field<&C::Screenshots::removed, json::read_u64>("removed", Presence::Required),
};

const RecordSpec<C::Option> kOption{"struct Option", kOptionFields};
const RecordSpec<C::ActiveSet> kActiveSet{"struct ActiveSet", kActiveSetFields};
const RecordSpec<C::SetAdded> kSetAdded{"struct SetAdded", kSetAddedFields};
const RecordSpec<C::SetRemoved> kSetRemoved{"struct SetRemoved", kSetRemovedFields};
const RecordSpec<C::Button> kButton{"struct Button", kButtonFields};
const RecordSpec<C::Key> kKey{"struct Key", kKeyFields};
const RecordSpec<C::Section> kSection{"struct Section", kSectionFields};
const RecordSpec<C::CharacterAdded> kCharacterAdded{"struct CharacterAdded", kCharacterAddedFields};
const RecordSpec<C::CharacterRemoved> kCharacterRemoved{"struct CharacterRemoved",
                                                        kCharacterRemovedFields};
const RecordSpec<C::CharacterPart> kCharacterPart{"struct CharacterPart", kCharacterPartFields};
const RecordSpec<C::Minimap> kMinimap{"struct Minimap", kMinimapFields};
// This kind has no fields, so its table is empty and the kind word says everything.
const RecordSpec<C::Markers> kMarkers{"struct Markers", {}};
const RecordSpec<C::Screenshots> kScreenshots{"struct Screenshots", kScreenshotsFields};

const json::TagSpec kChangeTag{"enum Change", "kind", "a change kind", kChangeKinds};

// The kinds' specs in the order of kChangeKinds, for reading and writing.
template <class F>
auto with_kinds(F&& f) {
  // Each spec has its own type, so they can't share an array and are passed as separate arguments
  // to a generic callable.
  return f(kOption, kActiveSet, kSetAdded, kSetRemoved, kButton, kKey, kSection, kCharacterAdded,
           kCharacterRemoved, kCharacterPart, kMinimap, kMarkers, kScreenshots);
}

}  // namespace

// Takes either the bare word or an object whose single key is the word: "added" and {"added": {}}
// both read as Added.
json::Read<PartChange> read_part_change(const Value& v) {
  // The one-member object form also allows an empty object as its value.
  if (v.is_object() && v.size() == 1 && v.begin().value().is_object() &&
      v.begin().value().empty()) {
    // Wrapping the key in a Value sends it through the same word check as the bare form, so an
    // unknown word is refused in both.
    Value word(v.begin().key());
    auto i = json::read_word(word, kPartChangeWords);
    if (!i) return std::unexpected(i.error());
    // The index into kPartChangeWords is also the enumerator's value: "changed" is at 2, which is
    // PartChange::Changed.
    return static_cast<PartChange>(*i);
  }
  // An object of another shape, such as one with two members or {"added": 1}, also arrives here
  // and is judged whole, not by its key.
  auto i = json::read_word(v, kPartChangeWords);
  if (!i) return std::unexpected(i.error());
  return static_cast<PartChange>(*i);
}

json::Read<Change> read_change(const Value& v) {
  return with_kinds(
      [&](const auto&... kinds) { return json::read_tagged<Change>(v, kChangeTag, kinds...); });
}

std::vector<Change> read_change_list(const Value& v) {
  std::vector<Change> out;
  // The result doesn't tell a value that is no array from an empty list. A caller that cares must
  // test is_array first, as read_changes does for a version read on its own.
  if (!v.is_array()) return out;
  // An element's error is dropped with it, so of three elements with an unknown kind in the
  // middle, the first and third are kept and nothing reports the gap.
  for (const auto& e : v)
    if (auto c = read_change(e)) out.push_back(std::move(*c));
  return out;
}

Value change_to_json(const Change& c) {
  return with_kinds(
      [&](const auto&... kinds) { return json::write_tagged(c, kChangeTag, kinds...); });
}

Value change_list_to_json(const std::vector<Change>& list) {
  // Starts as an explicit array, so an empty list is still written as a list.
  Value out = Value::array();
  for (const auto& c : list) out.push_back(change_to_json(c));
  return out;
}

std::string change_list_text(const std::vector<Change>& list) {
  return json::write(change_list_to_json(list));
}

}  // namespace orvel::changes
