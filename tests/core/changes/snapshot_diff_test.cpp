/*
 * Compares pairs of small snapshots and checks the resulting change list as JSON text. Since the
 * whole text is compared, the tests also fix the order of the changes: options, active set, hotkey
 * sets, other sections, characters, minimap, markers, screenshots. Several inputs are there to
 * produce nothing, such as equal values, ignored sections and file names that don't fit. The read
 * counter shows when the comparison could decide from the digests alone.
 */
#include "core/changes/snapshot_diff.hpp"

#include <gtest/gtest.h>

#include "core/json/parse.hpp"
#include "snapshot_builder.hpp"
#include "tests/fixtures/json_text.hpp"

using namespace orvel;
using client::Category;
using fixtures::OptionsBuilder;
using fixtures::P;
using fixtures::SnapshotBuilder;

namespace {

// The first argument is the earlier side. "[]" means that no change was found.
std::string diff(const SnapshotBuilder& a, const SnapshotBuilder& b) {
  return changes::change_list_text(changes::diff_snapshots(a.snapshot(), b.snapshot()));
}

// Both temporary builders live until the whole call has finished, so the references returned by
// options() are still valid inside diff().
std::string diff_options(const OptionsBuilder& a, const OptionsBuilder& b) {
  return diff(SnapshotBuilder().options(a), SnapshotBuilder().options(b));
}

}  // namespace

TEST(SnapshotDiff, IdenticalSnapshotsGiveNothing) {
  OptionsBuilder o;
  o.option("volume", 50).active("Main").set("Main").say(1, 1, "hi").key(false, "F1", "Jump");
  // Each call builds a new snapshot with its own read counter, so the sides match by content and
  // not by being one object.
  auto side = [&] {
    SnapshotBuilder s;
    s.options(o)
        .file("characterdata/1/actionbars.json", Category::Characters)
        .file("minimap/Minimap_Color_1_2_7.png", Category::Minimap)
        .file("minimap/minimapmarkers.bin", Category::Minimap)
        .file("screenshots/a.png", Category::Screenshots);
    return s;
  };
  SnapshotBuilder a = side(), b = side();
  EXPECT_EQ(diff(a, b), "[]");
  // The same options file is never read.
  EXPECT_EQ(a.reads() + b.reads(), 0);
}

TEST(SnapshotDiff, OptionsGate) {
  OptionsBuilder before, after;
  // The option and the section both differ, so each of the two comparisons has something to report
  // once the files are read.
  before.option("volume", 50).section("chatOptions", 1);
  after.option("volume", 70).section("chatOptions", 2);
  const std::string changed =
      R"([{"kind":"option","key":"volume","from":50,"to":70},{"kind":"section","section":"chatOptions"}])";
  EXPECT_EQ(diff_options(before, after), changed);

  // Equal normalised digests count as the same file, whatever read answers.
  SnapshotBuilder a, b;
  // The two files still have different sha256 digests, as the volume is 50 in one and 70 in the
  // other. The equal compare values are what stops the comparison here.
  a.options(before, "c0ffee");
  b.options(after, "c0ffee");
  EXPECT_EQ(diff(a, b), "[]");
  EXPECT_EQ(a.reads() + b.reads(), 0);

  // Broken, non-object, missing or unreadable options on one side: no options
  // changes, but the file steps still run.
  for (const char* broken : {"{\"options\":", "[1,2]", "", "\xEF\xBB\xBF{}"}) {
    SnapshotBuilder x, y;
    x.options_bytes(broken);
    y.options(after).file("minimap/minimapmarkers.bin", Category::Minimap);
    EXPECT_EQ(diff(x, y), R"([{"kind":"markers"}])") << broken;
  }
  // This side has no options entry at all, and options that appear for the first time are not
  // listed as changes.
  SnapshotBuilder none, one;
  one.options(after);
  EXPECT_EQ(diff(none, one), "[]");
  // With a null reader neither options file can be compared, and the result has to be empty even
  // though the digests differ.
  changes::Snapshot no_reader{one.files, nullptr};
  EXPECT_TRUE(
      changes::diff_snapshots(no_reader, SnapshotBuilder().options(before).snapshot()).empty());
}

TEST(SnapshotDiff, OptionValuesByJsonEquality) {
  OptionsBuilder a, b;
  // "layout" has the same members in another order on the other side and counts as equal. "gone"
  // holds null here and is absent there, so its change shows null for both from and to.
  a.option("zoom", 1)
      .option("layout", P(R"({"x":1,"y":[1,2]})"))
      .option("gone", nullptr)
      .option("same", "s");
  b.option("same", "s")
      .option("layout", P(R"({"y":[1,2],"x":1})"))
      .option("zoom", 1.0)
      .option("alpha", true);
  // Reported in name order; 1 and 1.0 differ; a null that disappears is a change.
  EXPECT_EQ(diff_options(a, b), R"([{"kind":"option","key":"alpha","from":null,"to":true},)"
                                R"({"kind":"option","key":"gone","from":null,"to":null},)"
                                R"({"kind":"option","key":"zoom","from":1,"to":1.0}])");
}

TEST(SnapshotDiff, ActiveSetAndRenamedSets) {
  struct Case {
    const char* before;
    const char* after;
    const char* expected;
  };
  // A renamed set is reported as one removed and one added, even though its button is the same.
  // The order follows the set names, not the kind of change: "Main" sorts before "Pvp", so the
  // removal comes first, while "Alpha" sorts before "Main", so the addition does.
  const Case cases[] = {
      {"Main", "Pvp",
       R"([{"kind":"active_set","from":"Main","to":"Pvp"},{"kind":"set_removed","set":"Main"},)"
       R"({"kind":"set_added","set":"Pvp"}])"},
      {"Main", "Alpha",
       R"([{"kind":"active_set","from":"Main","to":"Alpha"},{"kind":"set_added","set":"Alpha"},)"
       R"({"kind":"set_removed","set":"Main"}])"},
  };
  for (const auto& c : cases) {
    OptionsBuilder a, b;
    a.active(c.before).set(c.before).say(1, 1, "hi");
    b.active(c.after).set(c.after).say(1, 1, "hi");
    EXPECT_EQ(diff_options(a, b), c.expected);
  }
  // The active name on one side only says nothing; a set that differs only
  // outside its mappings and key maps neither.
  OptionsBuilder a, b;
  // This side names no active set and the other names "Main", which must not give an active_set
  // change.
  a.set("Main").say(1, 1, "hi").extra("colour", 1);
  b.active("Main").set("Main").say(1, 1, "hi").extra("colour", 2);
  EXPECT_EQ(diff_options(a, b), "[]");
}

TEST(SnapshotDiff, ButtonsAndKeys) {
  OptionsBuilder a, b;
  // The later mapping of bar 1, button 0 equals the one on the other side, so that button gives no
  // change. Had the first one counted, "old" would show up as a from value.
  a.set("K")
      .say(1, 0, "old")
      .say(1, 0, "overridden later")  // the later mapping of a position counts
      .use(2, 3, 3160, "UseOnTarget")
      .command(1, 5, "Same")
      .key(false, "F5", "TargetNext")
      .key(true, "F5", "Jump")
      .key_setting(false, "F9", P(R"({"x":1})"));
  // The mapping for bar 2, button 3 is built without a setting, since button() leaves a null out.
  // It still counts as present and reads as type "other" with raw "null", unlike a missing
  // mapping, whose side is plain null. F5 changes in both key lists and gives two separate
  // changes.
  b.set("K")
      .say(1, 0, "overridden later")
      .equip(1, -1, 7)
      .command(1, 5, "Same")
      .button(2, 3, P("null"))
      .key(false, "F5", "Attack")
      .key(true, "F5", "Walk")
      .key(true, "A", "Say");
  // Buttons come before keys and are sorted by bar, then by button as a number, so -1 is a valid
  // position. Keys with chat off come before those with chat on, each group by key name. F9 has no
  // action, so its from value is the setting's JSON text.
  EXPECT_EQ(
      diff_options(a, b),
      R"([{"kind":"button","set":"K","bar":1,"button":-1,"from":null,"to":{"type":"equip","item":7}},)"
      R"({"kind":"button","set":"K","bar":2,"button":3,"from":{"type":"item","item":3160,"how":"UseOnTarget"},)"
      R"("to":{"type":"other","raw":"null"}},)"
      R"({"kind":"key","set":"K","chat_on":false,"key":"F5","from":"TargetNext","to":"Attack"},)"
      R"({"kind":"key","set":"K","chat_on":false,"key":"F9","from":"{\"x\":1}","to":null},)"
      R"({"kind":"key","set":"K","chat_on":true,"key":"A","from":null,"to":"Say"},)"
      R"({"kind":"key","set":"K","chat_on":true,"key":"F5","from":"Jump","to":"Walk"}])");
}

TEST(SnapshotDiff, Sections) {
  OptionsBuilder a, b;
  // "news" and "survey" are on this side alone and still give no change, so they are ignored
  // sections. "zeta" is also missing from the other side, but is reported.
  a.section("zeta", 1)
      .section("news", 1)
      .section("survey", 1)
      .section("chatOptions", P("{\"a\":1,\"b\":2}"));
  // chatOptions differs in member order alone and counts as equal. "alpha" is new and is reported
  // even with an empty array. The last two sections are new as well, but are ignored.
  b.section("chatOptions", P("{\"b\":2,\"a\":1}"))
      .section("alpha", P("[]"))
      .section("deviceCookieOptions", 1)
      .section("clientWindowOptions", 1);
  EXPECT_EQ(diff_options(a, b),
            R"([{"kind":"section","section":"alpha"},{"kind":"section","section":"zeta"}])");
}

TEST(SnapshotDiff, Characters) {
  SnapshotBuilder a, b;
  // "characterdata/loose" has no folder below characterdata, so it belongs to no character and its
  // removal is not reported.
  a.file("characterdata/7/layout.json", Category::Characters, "1")
      .file("characterdata/7/same.json", Category::Characters)
      .file("characterdata/7/old.json", Category::Characters)
      .file("characterdata/3/a.json", Category::Characters)
      .file("characterdata/loose", Category::Characters);
  // A part is the path below the character's folder without ".json": ".json" gives an empty part,
  // "notes" stays whole, and "sub/a.json" gives "sub/a".
  b.file("characterdata/7/layout.json", Category::Characters, "2")
      .file("characterdata/7/same.json", Category::Characters)
      .file("characterdata/7/.json", Category::Characters)
      .file("characterdata/7/sub/a.json", Category::Characters)
      .file("characterdata/7/notes", Category::Characters)
      .file("characterdata/9/a.json", Category::Characters)
      .file("characterdata/10/a.json", Category::Characters);
  // Ids sort as text, which puts "10" before "9". Characters 3, 9 and 10 are on one side only and
  // give one change each, without their files; parts are listed for character 7, which is on both
  // sides.
  EXPECT_EQ(
      diff(a, b),
      R"([{"kind":"character_added","character":"10"},{"kind":"character_added","character":"9"},)"
      R"({"kind":"character_removed","character":"3"},)"
      R"({"kind":"character_part","character":"7","part":"","change":"added"},)"
      R"({"kind":"character_part","character":"7","part":"layout","change":"changed"},)"
      R"({"kind":"character_part","character":"7","part":"notes","change":"added"},)"
      R"({"kind":"character_part","character":"7","part":"old","change":"removed"},)"
      R"({"kind":"character_part","character":"7","part":"sub/a","change":"added"}])");
}

TEST(SnapshotDiff, MinimapMarkersAndScreenshots) {
  SnapshotBuilder a, b;
  a.file("minimap/Minimap_Color_3_2_7.png", Category::Minimap, "old")
      .file("minimap/Minimap_Color_5_5_7.png", Category::Minimap)
      .file("minimap/Minimap_Color_9_9_8.png", Category::Minimap)  // deleted: not counted
      .file("minimap/minimapmarkers.bin", Category::Minimap)
      .file("screenshots/kept.png", Category::Screenshots, "1")
      .file("screenshots/gone.png", Category::Screenshots);
  // The floor is the number after the last underscore. "+07" reads as 7, so floor 7 has two new
  // tiles (1_2_7 and 1_2_+07) and one changed (3_2_7), while 5_5_7 is equal. The smallest 64-bit
  // number is accepted, and one above the largest is skipped, as are "x", a lone "-", an empty
  // number and a .jpg file.
  b.file("minimap/Minimap_Color_1_2_7.png", Category::Minimap)
      .file("minimap/Minimap_Color_3_2_7.png", Category::Minimap, "new")
      .file("minimap/Minimap_Color_5_5_7.png", Category::Minimap)
      .file("minimap/Minimap_Color_1_2_+07.png", Category::Minimap)
      .file("minimap/Minimap_Color_-1.png", Category::Minimap)
      .file("minimap/Minimap_Color_1_2_-9223372036854775808.png", Category::Minimap)
      .file("minimap/Minimap_Color_1_2_9223372036854775808.png", Category::Minimap)
      .file("minimap/Minimap_Color_1_2_x.png", Category::Minimap)
      .file("minimap/Minimap_Color_1_2_-.png", Category::Minimap)
      .file("minimap/Minimap_Color_.png", Category::Minimap)
      .file("minimap/Minimap_Color_7.jpg", Category::Minimap)
      .file("screenshots/kept.png", Category::Screenshots,
            "2")  // same path, new content: not counted
      .file("screenshots/a.png", Category::Screenshots)
      .file("screenshots/b.png", Category::Screenshots);
  // Floors are sorted as numbers: as text, "-1" would come before "-9223372036854775808". Floor 8
  // is absent because its one tile was deleted.
  EXPECT_EQ(diff(a, b),
            R"([{"kind":"minimap","floors":{"-9223372036854775808":{"new":1,"changed":0},)"
            R"("-1":{"new":1,"changed":0},"7":{"new":2,"changed":1}}},)"
            R"({"kind":"markers"},{"kind":"screenshots","added":2,"removed":1}])");

  // Markers changed in place give one change; the same file gives none.
  SnapshotBuilder m1, m2;
  m1.file("minimap/minimapmarkers.bin", Category::Minimap, "1");
  m2.file("minimap/minimapmarkers.bin", Category::Minimap, "2");
  EXPECT_EQ(diff(m1, m2), R"([{"kind":"markers"}])");
  EXPECT_EQ(diff(m1, m1), "[]");
}

TEST(SnapshotDiff, LaterEntryOfAPathCounts) {
  SnapshotBuilder a, b;
  a.file("minimap/minimapmarkers.bin", Category::Minimap, "1");
  // The path appears twice on this side. The second entry matches the other side, so nothing
  // changed; if the first one counted, there would be a markers change.
  b.file("minimap/minimapmarkers.bin", Category::Minimap, "2")
      .file("minimap/minimapmarkers.bin", Category::Minimap, "1");
  EXPECT_EQ(diff(a, b), "[]");
}
