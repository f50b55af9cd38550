/*
 * Pins the sentences shown for a recorded change. Each case builds a Change, lines passes it to
 * describe_change with a language and name lookups, and the returned list is compared whole, so
 * the number and order of lines count too. An empty list means there is nothing to tell. Further
 * tests call builtin_text, floor_name and humanize directly, since their output is what appears
 * inside those sentences.
 */
#include "core/changes/change_lines.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/json/parse.hpp"
#include "tests/fixtures/json_text.hpp"

using namespace orvel;
using changes::Action;
using changes::Change;
using fixtures::P;

namespace {

// Nicknames as the history screen has them; items have no names.
changes::Namers namers(std::map<std::string, std::string> nicknames = {}) {
  // The map is captured by copy because the returned lookups outlive this function's parameter; a
  // reference would dangle.
  return {[nicknames](std::string_view id) -> std::optional<std::string> {
            // The view is copied to a string because find on a map with the default comparator
            // takes the key type.
            auto it = nicknames.find(std::string(id));
            if (it == nicknames.end()) return std::nullopt;
            return it->second;
          },
          [](std::int64_t) -> std::optional<std::string> { return std::nullopt; }};
}

std::vector<std::string> lines(const Change& c, std::string_view lang = "en",
                               std::map<std::string, std::string> nicknames = {}) {
  return changes::describe_change(c, lang, namers(std::move(nicknames)));
}

using Lines = std::vector<std::string>;

}  // namespace

// Only a change to true from false or null reads as turned on, and only true to null or false is a
// turning off candidate; the rows show null. Null to false and true to 1 use the general "from →
// to" line instead, where a boolean is shown as yes or no and null as nothing.
TEST(ChangeLines, Options) {
  struct Case {
    const char* key;
    const char* from;
    const char* to;
    const char* line;
  };
  const Case cases[] = {
      {"fpsCounterEnabled", "false", "true", "Turned on “Fps counter”"},
      {"fpsCounterEnabled", "null", "true", "Turned on “Fps counter”"},
      {"sound", "true", "null", "Turned off “Sound”"},
      {"volume", "50", "70", "“Volume”: 50 → 70"},
      {"sound", "null", "false", "“Sound”: nothing → no"},
      {"chatName", "\"abc\"", "null", "“Chat name”: “abc” → nothing"},
      {"sound", "true", "1", "“Sound”: yes → 1"},
      {"zoom", "-2", "0.5", "“Zoom”: -2 → 0.5"},
      {"layout", "[1, {\"b\": \"x\"}]", "{}", "“Layout”: [1,{\"b\":\"x\"}] → {}"},
      {"quote", "\"say \\\"hi\\\"\"", "\"<b>\"", "“Quote”: “say \"hi\"” → “<b>”"},
  };
  // P parses from and to, so 50 is a number and shown bare, while "abc" is a string and gets the
  // curly quotes.
  for (const auto& c : cases)
    EXPECT_EQ(lines(Change{Change::Option{c.key, P(c.from), P(c.to)}}), Lines{c.line}) << c.key;
  // The sentence follows the language, but the option name is still made from its key, so it stays
  // "Fps counter".
  EXPECT_EQ(lines(Change{Change::Option{"fpsCounterEnabled", P("false"), P("true")}}, "pt-BR"),
            Lines{"Ligou “Fps counter”"});
}

TEST(ChangeLines, ButtonsAndKeys) {
  const Action hi{Action::Text{"hi", true}};
  const Action potion{Action::Item{3160, "UseOnTarget"}};
  struct Case {
    Change change;
    Lines expected;
  };
  // One missing side gives "now ..." and, when something was there before, "(was ...)"; two sides
  // give an arrow; none gives no line. An unlisted way of use such as "Throw" is left out of the
  // item text. Key values are plain text: builtin names are put into words, while JSON text such
  // as {"x":1} is shown as it stands.
  const Case cases[] = {
      {{Change::Button{"Knight", 1, 4, std::nullopt, hi}},
       {"“Knight” hotkeys, bar 1, button 4: now says “hi”"}},
      {{Change::Button{"Knight", 1, 4, potion, std::nullopt}},
       {"“Knight” hotkeys, bar 1, button 4: now empty (was uses item #3160 on the target)"}},
      {{Change::Button{"Knight", -1, 0, Action{Action::Item{3160, "Throw"}},
                       Action{Action::Equip{-5}}}},
       {"“Knight” hotkeys, bar -1, button 0: uses item #3160 → equips item #-5"}},
      {{Change::Button{"K", 1, 1, Action{Action::Other{"null"}},
                       Action{Action::Builtin{"TriggerActionButton_2.7"}}}},
       {"“K” hotkeys, bar 1, button 1: another action → triggers bar 2, button 7"}},
      {{Change::Button{"Knight", 1, 4, std::nullopt, std::nullopt}}, {}},
      {{Change::Key{"Knight", true, "F5", std::nullopt, "TriggerActionButton_2.7"}},
       {"F5 key (“Knight” hotkeys, chat on): triggers bar 2, button 7"}},
      {{Change::Key{"Knight", false, "F5", "TargetNext", std::nullopt}},
       {"F5 key (“Knight” hotkeys): now unassigned (was Target next)"}},
      {{Change::Key{"Knight", false, "Ctrl+1", "{\"x\":1}", "Jump"}},
       {"Ctrl+1 key (“Knight” hotkeys): {\"x\":1} → Jump"}},
      {{Change::Key{"Knight", false, "F5", std::nullopt, std::nullopt}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines(c.change), c.expected);
}

// The name must end in exactly two integers that fit to be read as bar and button. A plus sign,
// leading zeros and a minus are accepted, so "+03.-1" gives bar 3, button -1. A third part or an
// overflowing number sends the whole name through the humanized wording instead.
TEST(ChangeLines, BuiltinText) {
  const std::pair<const char*, const char*> cases[] = {
      {"TriggerActionButton_+03.-1", "triggers bar 3, button -1"},
      {"TriggerActionButton_1.2.3", "Trigger action button 1.2.3"},
      {"TriggerActionButton_", "Trigger action button"},
      {"TriggerActionButton_1.99999999999999999999",
       "Trigger action button 1.99999999999999999999"},
      {"TargetNext", "Target next"},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(changes::builtin_text("en", name), text) << name;
}

// chatOptions and actionbars have wording of their own, whereas gameWindowOptions and foo_bar fall
// back to the humanized id, recognisable by its capital letter. A character without a nickname is
// shown by its id, as "character #12".
TEST(ChangeLines, SetsSectionsAndCharacters) {
  const std::map<std::string, std::string> nick{{"12", "Mage"}};
  EXPECT_EQ(lines(Change{Change::ActiveSet{"Main", "PvP"}}),
            Lines{"Switched to the “PvP” hotkeys (was “Main”)"});
  EXPECT_EQ(lines(Change{Change::SetRemoved{"PvP"}}), Lines{"Deleted the “PvP” hotkey set"});
  EXPECT_EQ(lines(Change{Change::Section{"chatOptions"}}), Lines{"Changed the chat options"});
  EXPECT_EQ(lines(Change{Change::Section{"gameWindowOptions"}}),
            Lines{"Changed Game window options"});
  EXPECT_EQ(lines(Change{Change::CharacterAdded{"12"}}), Lines{"New character: character #12"});
  EXPECT_EQ(lines(Change{Change::CharacterAdded{"12"}}, "en", nick), Lines{"New character: Mage"});
  EXPECT_EQ(lines(Change{Change::CharacterRemoved{"12"}}, "en", nick),
            Lines{"Character removed: Mage"});
  EXPECT_EQ(lines(Change{Change::CharacterPart{"12", "actionbars", changes::PartChange::Changed}},
                  "en", nick),
            Lines{"Mage: changed the action bars"});
  EXPECT_EQ(
      lines(Change{Change::CharacterPart{"12", "foo_bar", changes::PartChange::Added}}, "en", nick),
      Lines{"Mage: created Foo bar"});
  EXPECT_EQ(lines(Change{Change::Markers{}}, "es"), Lines{"Cambió las marcas del mapa"});
  // Missing lookups answer none.
  EXPECT_EQ(changes::describe_change(Change{Change::CharacterAdded{"3"}}, "en", {}),
            Lines{"New character: character #3"});
}

TEST(ChangeLines, MinimapAndScreenshots) {
  // Floor 7 is the ground, so 5 is 7 - 5 = 2 above and 9 is 9 - 7 = 2 below. The floors are given
  // as 9, 5, 7 but come out in ascending order. Each pair is new, then extended, and a zero count
  // is left out of its line.
  EXPECT_EQ(lines(Change{Change::Minimap{{{9, {0, 1}}, {5, {2, 0}}, {7, {1, 3}}}}}),
            (Lines{"Explored map, 2 floor(s) above ground: 2 new areas",
                   "Explored map, ground floor: 1 new area and 3 areas extended",
                   "Explored map, 2 floor(s) below ground: 1 area extended"}));
  // A floor with two zero counts still yields its line, ending after the colon and space;
  // Screenshots with two zeros yields none.
  EXPECT_EQ(lines(Change{Change::Minimap{{{7, {0, 0}}}}}), Lines{"Explored map, ground floor: "});
  EXPECT_EQ(lines(Change{Change::Minimap{}}), Lines{});
  EXPECT_EQ(lines(Change{Change::Screenshots{3, 1}}),
            (Lines{"3 new screenshots", "1 screenshot deleted"}));
  EXPECT_EQ(lines(Change{Change::Screenshots{0, 2}}), Lines{"2 screenshots deleted"});
  EXPECT_EQ(lines(Change{Change::Screenshots{1, 0}}), Lines{"1 new screenshot"});
  EXPECT_EQ(lines(Change{Change::Screenshots{0, 0}}), Lines{});
}

TEST(ChangeLines, FloorNamesAtTheLimits) {
  // 7 minus INT64_MIN is 9223372036854775815, which is above INT64_MAX, so the distance cannot be
  // computed in signed 64-bit arithmetic.
  EXPECT_EQ(changes::floor_name("en", INT64_MIN), "9223372036854775815 floor(s) above ground");
  EXPECT_EQ(changes::floor_name("en", INT64_MAX), "9223372036854775800 floor(s) below ground");
  EXPECT_EQ(changes::floor_name("en", 6), "1 floor(s) above ground");
  EXPECT_EQ(changes::floor_name("pt", 8), "1º andar abaixo do térreo");
}

TEST(ChangeLines, Humanize) {
  // In a run of capitals the last one starts the next word if a small letter follows, so
  // XPAnalyser splits as XP and analyser, while a run at the end stays whole. Digits stay with the
  // word before them. A trailing Enabled is dropped unless it is the entire id. An accented first
  // letter is not raised, as in élan, yet a word break is still found before À.
  const std::pair<const char*, const char*> cases[] = {
      {"npcDialogOptions", "Npc dialog options"},
      {"XPAnalyser", "XP analyser"},
      {"showHUD", "Show HUD"},
      {"fooBAR", "Foo BAR"},
      {"abc123Def", "Abc123 def"},
      {"x__y", "X y"},
      {"_private", "Private"},
      {"soundEnabled", "Sound"},
      {"Enabled", "Enabled"},
      {"élan", "élan"},
      {"", ""},
      {"ÉtatÀJour", "État À jour"},
      {"__", ""},
  };
  for (const auto& [id, text] : cases) EXPECT_EQ(changes::humanize(id), text) << id;
}
