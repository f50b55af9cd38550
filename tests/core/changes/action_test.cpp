/*
 * Checks how button and key entries from a settings JSON become an Action or a key text, and how
 * an Action is written to JSON and read back. P turns each literal into a JSON value, the changes
 * readers take it, and results are compared by value or, through text_of, as exact JSON text. The
 * readers for raw entries are lenient about the setting but strict about the position or key.
 * read_action is strict about its fields and gives no value when one is missing or has the wrong
 * type.
 */
#include "core/changes/action.hpp"

#include <gtest/gtest.h>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "tests/fixtures/json_text.hpp"

using namespace orvel;
using changes::Action;
using fixtures::P;

namespace {

// Comparing written text also pins member order and spacing, which comparing two Action values
// would miss.
std::string text_of(const Action& a) { return json::write(changes::action_to_json(a)); }

}  // namespace

// An unusable setting does not lose the entry. As long as bar and button read, the mapping is
// returned and its action falls back to "other", holding the compact JSON of the setting, or
// "null" when actionsetting is absent.
TEST(ButtonMapping, ReadsEntries) {
  struct Case {
    const char* entry;
    std::int64_t bar, button;
    const char* action;  // the action's JSON text
  };
  // The rows fix the precedence: a string chatText first, then a whole-number useObject, and
  // equipItem ahead of action. sendAutomatically counts only as a JSON true, so "yes" gives auto
  // false. 9223372036854775808 is one above the signed 64-bit maximum, so it is no item number and
  // its digits survive only in the raw text.
  const Case cases[] = {
      {R"({"actionBar":2,"actionButton":5,"actionsetting":{"chatText":"exura","sendAutomatically":true}})",
       2, 5, R"({"type":"text","text":"exura","auto":true})"},
      {R"({"actionBar":2,"actionButton":5,"actionsetting":{"chatText":"hi"}})", 2, 5,
       R"({"type":"text","text":"hi","auto":false})"},
      {R"({"actionBar":2,"actionButton":5,"actionsetting":{"chatText":"hi","sendAutomatically":"yes"}})",
       2, 5, R"({"type":"text","text":"hi","auto":false})"},
      // chatText wins over useObject; a chatText that is no string is passed over.
      {R"({"actionBar":1,"actionButton":1,"actionsetting":{"useObject":42,"chatText":"x"}})", 1, 1,
       R"({"type":"text","text":"x","auto":false})"},
      {R"({"actionBar":1,"actionButton":1,"actionsetting":{"chatText":5,"useObject":42}})", 1, 1,
       R"({"type":"item","item":42,"how":""})"},
      {R"({"actionBar":1,"actionButton":1,"actionsetting":{"useObject":3160,"useType":"UseOnTarget"}})",
       1, 1, R"({"type":"item","item":3160,"how":"UseOnTarget"})"},
      // 42.0 is not a whole number: nothing else matches, so the raw object.
      {R"({"actionBar":1,"actionButton":1,"actionsetting":{"useObject":42.0}})", 1, 1,
       R"({"type":"other","raw":"{\"useObject\":42.0}"})"},
      {R"({"actionBar":1,"actionButton":1,"actionsetting":{"equipItem":-7,"action":"x"}})", 1, 1,
       R"({"type":"equip","item":-7})"},
      {R"({"actionBar":1,"actionButton":1,"actionsetting":{"action":"TargetNext"}})", 1, 1,
       R"({"type":"builtin","action":"TargetNext"})"},
      {R"({"actionBar":-1,"actionButton":0})", -1, 0, R"({"type":"other","raw":"null"})"},
      {R"({"actionBar":1,"actionButton":0,"actionsetting":[1, "a"]})", 1, 0,
       R"({"type":"other","raw":"[1,\"a\"]"})"},
      {R"({"actionBar":1,"actionButton":0,"actionsetting":{"useObject":9223372036854775808}})", 1,
       0, R"({"type":"other","raw":"{\"useObject\":9223372036854775808}"})"},
  };
  for (const auto& c : cases) {
    auto m = changes::read_button_mapping(P(c.entry));
    // The test has to stop here on an empty result, because the lines below dereference m.
    ASSERT_TRUE(m.has_value()) << c.entry;
    EXPECT_EQ(m->bar, c.bar) << c.entry;
    EXPECT_EQ(m->button, c.button) << c.entry;
    EXPECT_EQ(text_of(m->action), c.action) << c.entry;
  }
}

// Both position members must be JSON integers within signed 64 bits. 2.0 and 1e2 are refused by
// the way they are written, although their values are whole, and an array is not read as a bar and
// button pair.
TEST(ButtonMapping, SkipsEntriesWithoutPosition) {
  for (const char* entry :
       {R"({"actionBar":"2","actionButton":5})", R"({"actionBar":2})",
        R"({"actionBar":2.0,"actionButton":5})", R"({"actionBar":2,"actionButton":1e2})",
        R"({"actionBar":9223372036854775808,"actionButton":1})", "[2,5]", "null"})
    EXPECT_FALSE(changes::read_button_mapping(P(entry)).has_value()) << entry;
}

// A string action is stored bare, without quotes. Any other setting here is stored as its compact
// JSON text, so the result is text in both cases.
TEST(KeyBinding, ActionTextOrCompactSetting) {
  auto named = changes::read_key_binding(
      P(R"({"keysequence":"F5","actionsetting":{"action":"TargetNext"}})"));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->key, "F5");
  EXPECT_EQ(named->action, "TargetNext");

  // Members keep their source order, z before a; only the spaces go.
  auto raw = changes::read_key_binding(
      P(R"({"keysequence":"Ctrl+A","actionsetting":{"z": 1, "a": [true]}})"));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->action, R"({"z":1,"a":[true]})");

  auto missing = changes::read_key_binding(P(R"({"keysequence":"F1"})"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->action, "null");

  // Unlike the setting, the key sequence has no fallback: a number or a missing member drops the
  // whole binding.
  EXPECT_FALSE(changes::read_key_binding(P(R"({"keysequence":5,"actionsetting":{"action":"x"}})")));
  EXPECT_FALSE(changes::read_key_binding(P(R"({"actionsetting":{"action":"x"}})")));
}

// The two arrays are paired by index, so a new action needs its text at the same position.
TEST(ActionJson, WritesTagFirstAndReadsBack) {
  const Action all[] = {
      {Action::Text{"hi \"you\"", true}},
      {Action::Item{-3160, "UseOnYourself"}},
      {Action::Equip{7}},
      {Action::Builtin{"TriggerActionButton_2.7"}},
      {Action::Other{"null"}},
  };
  const char* texts[] = {
      R"({"type":"text","text":"hi \"you\"","auto":true})",
      R"({"type":"item","item":-3160,"how":"UseOnYourself"})",
      R"({"type":"equip","item":7})",
      R"({"type":"builtin","action":"TriggerActionButton_2.7"})",
      R"({"type":"other","raw":"null"})",
  };
  // The bound comes from all, so a shorter texts would be read past its end.
  for (std::size_t i = 0; i < std::size(all); ++i) {
    EXPECT_EQ(text_of(all[i]), texts[i]);
    // Reading the literal rather than the written output keeps the reader's check independent of
    // the writer.
    auto back = changes::read_action(P(texts[i]));
    ASSERT_TRUE(back.has_value()) << texts[i];
    EXPECT_EQ(*back, all[i]);
  }
}

// An object may hold its tag anywhere and may carry unknown members. An array is positional and
// needs the exact count: after the tag "text", one value is too few and three are too many. Tags
// are case-sensitive, and numbers are not converted from strings or from 7.0.
TEST(ActionJson, ReadShapes) {
  struct Case {
    const char* json;
    std::optional<Action> expected;
  };
  const Case cases[] = {
      {R"({"item":7,"type":"equip"})", Action{Action::Equip{7}}},
      {R"({"type":"equip","item":7,"note":"x"})", Action{Action::Equip{7}}},
      {R"(["text","hi",true])", Action{Action::Text{"hi", true}}},
      {R"(["item",1,"UseOnTarget"])", Action{Action::Item{1, "UseOnTarget"}}},
      {R"({"type":"equip"})", std::nullopt},
      {R"(["text","hi"])", std::nullopt},
      {R"(["text","hi",true,1])", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"type":"Equip","item":7})", std::nullopt},
      {R"({"type":1,"item":7})", std::nullopt},
      {R"({"item":7})", std::nullopt},
      {R"({"type":"equip","item":"7"})", std::nullopt},
      {R"({"type":"equip","item":7.0})", std::nullopt},
      {R"({"type":"equip","item":9223372036854775808})", std::nullopt},
      {R"({"type":"text","text":"x","auto":1})", std::nullopt},
      {R"("equip")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = changes::read_action(P(c.json));
    EXPECT_EQ(r.has_value(), c.expected.has_value()) << c.json;
    // Both sides are tested, so a mismatch in presence is reported above without dereferencing an
    // empty value here.
    if (r && c.expected) {
      EXPECT_EQ(*r, *c.expected) << c.json;
    }
  }
  // A field given twice is refused where the parse keeps both.
  auto twice = json::parse(R"({"type":"equip","item":7,"item":8})", {.keep_duplicates = true});
  // The parse itself must succeed, which shows that the refusal below comes from read_action and
  // not from the parser.
  ASSERT_TRUE(twice);
  EXPECT_FALSE(changes::read_action(*twice).has_value());
}
