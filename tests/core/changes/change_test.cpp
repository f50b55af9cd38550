/*
 * Pins the JSON form of a Change, alone and in lists, in both directions. change_to_json writes
 * one fixed object shape, while read_change also accepts a positional array and some shorter
 * spellings, so reading and writing again brings different inputs to the same text. A single
 * change that does not read carries an error message, whose wording is checked for changes and
 * actions alike. The list reader instead drops such entries and keeps the rest.
 */
#include "core/changes/change.hpp"

#include <gtest/gtest.h>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "tests/fixtures/json_text.hpp"

using namespace orvel;
using changes::Action;
using changes::Change;
using fixtures::P;

namespace {

// Gives the normal form of an input: missing optional sides become null, unknown members vanish
// and arrays turn into objects. nullopt means that the change did not read.
std::optional<std::string> reread(std::string_view text) {
  auto c = changes::read_change(P(text));
  if (!c) return std::nullopt;
  return json::write(changes::change_to_json(*c));
}

}  // namespace

// Every kind, written from memory, must read back to the same value and the
// same bytes.
TEST(ChangeJson, EveryKindRoundTrips) {
  struct Case {
    Change change;
    const char* text;
  };
  // An absent side is written as null, not left out. Floors go out in numeric order, -1, 7, 10,
  // where sorting the keys as text would put 10 before 7. Option values keep their member order
  // and the spelling 1.0. The screenshot count is the unsigned 64-bit maximum, which a signed or
  // floating-point step on the way would damage.
  const Case cases[] = {
      {{Change::Option{"volume", P("[1,{\"b\":1.0,\"a\":null}]"), json::Value(nullptr)}},
       R"({"kind":"option","key":"volume","from":[1,{"b":1.0,"a":null}],"to":null})"},
      {{Change::ActiveSet{"Main", "PvP"}}, R"({"kind":"active_set","from":"Main","to":"PvP"})"},
      {{Change::SetAdded{"Knight"}}, R"({"kind":"set_added","set":"Knight"})"},
      {{Change::SetRemoved{"Knight"}}, R"({"kind":"set_removed","set":"Knight"})"},
      {{Change::Button{"K", -1, 4, std::nullopt, Action{Action::Item{3160, "UseOnTarget"}}}},
       R"({"kind":"button","set":"K","bar":-1,"button":4,"from":null,"to":{"type":"item","item":3160,"how":"UseOnTarget"}})"},
      {{Change::Button{"K", 1, 2, std::nullopt, std::nullopt}},
       R"({"kind":"button","set":"K","bar":1,"button":2,"from":null,"to":null})"},
      {{Change::Key{"K", true, "F5", "TargetNext", std::nullopt}},
       R"({"kind":"key","set":"K","chat_on":true,"key":"F5","from":"TargetNext","to":null})"},
      {{Change::Section{"chatOptions"}}, R"({"kind":"section","section":"chatOptions"})"},
      {{Change::CharacterAdded{"12"}}, R"({"kind":"character_added","character":"12"})"},
      {{Change::CharacterRemoved{"12"}}, R"({"kind":"character_removed","character":"12"})"},
      {{Change::CharacterPart{"12", "actionbars", changes::PartChange::Removed}},
       R"({"kind":"character_part","character":"12","part":"actionbars","change":"removed"})"},
      {{Change::Minimap{{{10, {1, 2}}, {-1, {0, 3}}, {7, {4, 0}}}}},
       R"({"kind":"minimap","floors":{"-1":{"new":0,"changed":3},"7":{"new":4,"changed":0},"10":{"new":1,"changed":2}}})"},
      {{Change::Minimap{}}, R"({"kind":"minimap","floors":{}})"},
      {{Change::Markers{}}, R"({"kind":"markers"})"},
      {{Change::Screenshots{18446744073709551615u, 0}},
       R"({"kind":"screenshots","added":18446744073709551615,"removed":0})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::write(changes::change_to_json(c.change)), c.text);
    // The reader gets the expected literal, not the writer's output, so an error shared by writer
    // and reader cannot cancel itself out.
    auto back = changes::read_change(P(c.text));
    ASSERT_TRUE(back.has_value()) << c.text << ": " << back.error().message;
    EXPECT_EQ(*back, c.change) << c.text;
  }
  // The same changes are run as one list, which also covers the separators between entries.
  std::vector<Change> list;
  for (const auto& c : cases) list.push_back(c.change);
  const std::string text = changes::change_list_text(list);
  // There are two ways to get the text of a list, directly or through a JSON value, and they must
  // agree byte for byte.
  EXPECT_EQ(json::write(changes::change_list_to_json(list)), text);
  // Since the list reader drops what it cannot read, equal text here also proves that no kind was
  // lost on the way.
  EXPECT_EQ(changes::change_list_text(changes::read_change_list(P(text))), text);
}

// Absence is judged by kind. A button without from and to reads as null on both sides, but an
// option without from is refused, although an explicit null is accepted there. The array form
// allows no omission: a key needs its five values after the tag, even where the last would be
// null.
TEST(ChangeJson, ReadShapes) {
  struct Case {
    const char* json;
    const char* written;  // nullptr: does not read
  };
  // Counts must be unsigned 64-bit integers, so -1, 2.0 and 18446744073709551616 fail, while bar
  // and button are signed. A part's change may be a string or an object with exactly one member
  // holding null or {}. Floor keys must be spelled the way they are written out: "07" and "-0" are
  // refused, so one floor cannot appear under two spellings. An invalid nested action refuses the
  // whole button instead of becoming null.
  const Case cases[] = {
      // "kind" anywhere; unknown members are dropped.
      {R"({"set":"K","note":1,"kind":"set_added"})", R"({"kind":"set_added","set":"K"})"},
      {R"({"kind":"button","set":"K","bar":1,"button":2})",
       R"({"kind":"button","set":"K","bar":1,"button":2,"from":null,"to":null})"},
      {R"({"kind":"key","set":"K","key":"F1","from":null})", nullptr},
      {R"({"kind":"key","set":"K","chat_on":false,"key":5})", nullptr},
      {R"({"kind":"option","key":"a","from":null,"to":1})",
       R"({"kind":"option","key":"a","from":null,"to":1})"},
      {R"({"kind":"option","key":"a","to":1})", nullptr},
      {R"({"kind":"markers","anything":[1]})", R"({"kind":"markers"})"},
      {R"(["markers"])", R"({"kind":"markers"})"},
      {R"(["markers",1])", nullptr},
      {R"(["set_added","PvP"])", R"({"kind":"set_added","set":"PvP"})"},
      {R"(["key","K",true,"F1",null,"Jump"])",
       R"({"kind":"key","set":"K","chat_on":true,"key":"F1","from":null,"to":"Jump"})"},
      {R"(["key","K",true,"F1",null])", nullptr},
      {R"([])", nullptr},
      {R"([5])", nullptr},
      {R"("markers")", nullptr},
      {R"({"kind":"bookmark"})", nullptr},
      {R"({"kind":5})", nullptr},
      {R"({"set":"K"})", nullptr},
      {R"({"kind":"screenshots","added":0,"removed":0})",
       R"({"kind":"screenshots","added":0,"removed":0})"},
      {R"({"kind":"screenshots","added":-1,"removed":0})", nullptr},
      {R"({"kind":"screenshots","added":2.0,"removed":0})", nullptr},
      {R"({"kind":"screenshots","added":18446744073709551616,"removed":0})", nullptr},
      {R"({"kind":"button","set":"K","bar":9223372036854775808,"button":1})", nullptr},
      {R"({"kind":"button","set":"K","bar":1,"button":1,"to":{"type":"equip"}})", nullptr},
      {R"({"kind":"character_part","character":"1","part":"p","change":{"removed":null}})",
       R"({"kind":"character_part","character":"1","part":"p","change":"removed"})"},
      {R"({"kind":"character_part","character":"1","part":"p","change":{"added":{}}})",
       R"({"kind":"character_part","character":"1","part":"p","change":"added"})"},
      {R"({"kind":"character_part","character":"1","part":"p","change":"deleted"})", nullptr},
      {R"({"kind":"character_part","character":"1","part":"p","change":{"added":1}})", nullptr},
      {R"({"kind":"character_part","character":"1","part":"p","change":{"added":null,"removed":null}})",
       nullptr},
      {R"({"kind":"minimap","floors":{"7":[1,2]}})",
       R"({"kind":"minimap","floors":{"7":{"new":1,"changed":2}}})"},
      {R"({"kind":"minimap","floors":{"7":{"changed":2,"new":1,"x":0}}})",
       R"({"kind":"minimap","floors":{"7":{"new":1,"changed":2}}})"},
      {R"({"kind":"minimap","floors":{"-9223372036854775808":[0,1]}})",
       R"({"kind":"minimap","floors":{"-9223372036854775808":{"new":0,"changed":1}}})"},
      {R"({"kind":"minimap","floors":{"x":[1,2]}})", nullptr},
      {R"({"kind":"minimap","floors":{"07":[1,2]}})", nullptr},
      {R"({"kind":"minimap","floors":{"-0":[1,2]}})", nullptr},
      {R"({"kind":"minimap","floors":{"1.5":[1,2]}})", nullptr},
      {R"({"kind":"minimap","floors":{"9223372036854775808":[1,2]}})", nullptr},
      {R"({"kind":"minimap","floors":{"7":[1]}})", nullptr},
      {R"({"kind":"minimap","floors":{"7":{"new":1}}})", nullptr},
      {R"({"kind":"minimap","floors":[]})", nullptr},
  };
  for (const auto& c : cases) {
    auto r = reread(c.json);
    if (c.written) {
      // The result is wrapped in an optional so that an unexpected refusal fails the comparison
      // instead of dereferencing nothing.
      EXPECT_EQ(r, std::optional<std::string>(c.written)) << c.json;
    } else {
      // On failure the message shows what the input was taken for; value_or keeps that expression
      // valid when nothing was read.
      EXPECT_FALSE(r.has_value()) << c.json << " read as " << r.value_or("");
    }
  }
}

// What a change or an action that does not read is told, in both forms.
TEST(ChangeJson, RefusalTexts) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Lengths in these messages leave out the tag: ["key","K",true,"F1",null] has five elements but
  // is reported as length 4, and ["set_added"] as length 0. An empty array has no tag at all and
  // gets its own wording. The list of known kinds is part of the last text, so adding or renaming
  // a kind changes it. With kind given twice, it is the second value that is reported.
  const Case changes_[] = {
      {R"("markers")", "invalid type: string \"markers\", expected enum Change"},
      {R"({"set":"K"})", "missing field `kind`"},
      {R"([])", "invalid length 0, expected a change kind"},
      {R"({"kind":5})", "invalid type: integer `5`, expected a string"},
      {R"([null])", "invalid type: null, expected a string"},
      {R"({"kind":"option","key":"a","to":1})", "missing field `from`"},
      {R"(["key","K",true,"F1",null])", "invalid length 4, expected struct Key with 5 elements"},
      {R"(["set_added"])", "invalid length 0, expected struct SetAdded with 1 element"},
      {R"(["markers",1])", "invalid length 1, expected fewer elements in array"},
      {R"({"kind":"markers","kind":"x"})",
       "unknown variant `x`, expected one of `option`, "
       "`active_set`, `set_added`, `set_removed`, `button`, "
       "`key`, `section`, `character_added`, "
       "`character_removed`, `character_part`, `minimap`, "
       "`markers`, `screenshots`"},
  };
  for (const auto& c : changes_) {
    auto r = changes::read_change(P(c.json));
    // error() may be used only when there is no value, so the test must stop here if the input did
    // read.
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().message, c.error) << c.json;
  }
  // The tag is checked before the fields: {"type":"Equip"} also lacks its item, yet the unknown
  // variant is what gets reported.
  const Case actions[] = {
      {R"("equip")", "invalid type: string \"equip\", expected enum Action"},
      {R"({"item":7})", "missing field `type`"},
      {R"([])", "invalid length 0, expected an action type"},
      {R"(["text","hi"])", "invalid length 1, expected struct Text with 2 elements"},
      {R"({"type":"Equip"})",
       "unknown variant `Equip`, expected one of `text`, `item`, `equip`, `builtin`, `other`"},
  };
  for (const auto& c : actions) {
    auto r = changes::read_action(P(c.json));
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().message, c.error) << c.json;
  }
}

// One bad entry does not cost the others. Of the four elements, the unknown kind and the bare 7
// go, and the remaining two keep their order. A list that is read and written again therefore no
// longer holds the dropped entries.
TEST(ChangeJson, ListDropsWhatDoesNotRead) {
  auto list = changes::read_change_list(P(
      R"([{"kind":"option","key":"a","from":1,"to":2},{"kind":"bookmark","at":3},7,{"kind":"markers"}])"));
  EXPECT_EQ(changes::change_list_text(list),
            R"([{"kind":"option","key":"a","from":1,"to":2},{"kind":"markers"}])");
  // A value that is no array gives an empty list rather than an error, so the caller cannot tell
  // it from a list in which nothing was readable.
  EXPECT_TRUE(changes::read_change_list(P("null")).empty());
}
