/*
 * Checks both directions of a market item: build_pick turns parts of a client folder into a list
 * of files, and apply_pick turns such a list into the files to write into another client. The
 * tests compare the returned lists and error texts. Character files travel under characterdata/0
 * and get the target ids on apply; clientoptions.json is cut down to the picked sections on build
 * and merged with the local file on apply. The first test covers the JSON readers of the two
 * option structs.
 */
#include "core/client/market_pick.hpp"

#include <gtest/gtest.h>

#include "core/client/options.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/json_text.hpp"

using namespace orvel::client;
using orvel::fixtures::ClientFolder;
namespace json = orvel::json;
using orvel::fixtures::P_kept;

namespace {

// B stands before A and z before a, so a test can tell kept order from sorted order; the personal
// sections are there to be left out.
const char* kOptions = R"({
  "news": {"seen": 1},
  "hotkeyOptions": {"currentHotkeySetName": "B", "hotkeySets": {"B": {"k": 1}, "A": {"k": 2}}, "other": true},
  "gameOptions": {"z": 1, "a": 2},
  "Zoom": 3,
  "pinnedCharacters": [],
  "whiteBlacklistOptions": {},
  "clientWindowOptions": {"x": 0},
  "deviceCookieOptions": {"id": "d"},
  "survey": 1
})";

std::vector<std::string> paths(const std::vector<ItemFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.path);
  return out;
}

// Parsing and writing again drops the indentation but keeps the key order, so comparisons still
// see a wrong order.
std::string compact(std::string_view options_bytes) {
  return json::write(parse_options(options_bytes).value());
}

std::vector<ItemFile> built(const ClientFolder& c, const Pick& pick) {
  auto r = build_pick(c.dir(), pick);
  EXPECT_TRUE(r) << (r ? "" : r.error().text());
  return r ? std::move(*r) : std::vector<ItemFile>{};
}

std::vector<ItemFile> applied(const ClientFolder& c, const std::vector<ItemFile>& files,
                              const ApplyOptions& how) {
  auto r = apply_pick(c.dir(), files, how);
  EXPECT_TRUE(r) << (r ? "" : r.error().text());
  return r ? std::move(*r) : std::vector<ItemFile>{};
}

std::string error_of(const std::expected<std::vector<ItemFile>, CoreError>& r) {
  return r ? "ok" : r.error().text();
}

}  // namespace

TEST(MarketPick, Readers) {
  // The unknown field is skipped, the repeated minimap collapses in the set, and writing follows
  // the set's order, not the order of the input.
  auto pick =
      read_pick(P_kept(R"({"extra":1,"parts":["minimap","hotkeys","minimap"],"character":null})"));
  ASSERT_TRUE(pick) << pick.error().message;
  EXPECT_EQ(pick->parts, (MarketPartSet{MarketPart::Hotkeys, MarketPart::Minimap}));
  EXPECT_EQ(json::write(market_part_set_to_json(pick->parts)), R"(["hotkeys","minimap"])");
  EXPECT_TRUE(pick->hotkey_sets.empty());
  EXPECT_EQ(pick->character, std::nullopt);
  // The same struct as an array: parts, hotkey_sets and character by position. A part may also be
  // written as an object with a null value.
  auto arr = read_pick(P_kept(R"([[{"characters":null}],["A"],"12"])"));
  ASSERT_TRUE(arr) << arr.error().message;
  EXPECT_TRUE(arr->parts.contains(MarketPart::Characters));
  EXPECT_EQ(arr->character, "12");

  // A short array is accepted here, with defaults for what is left out, whereas read_pick wants
  // its three elements.
  auto how = read_apply_options(P_kept(R"([true])"));
  ASSERT_TRUE(how);
  EXPECT_TRUE(how->replace_sets);
  EXPECT_FALSE(how->keep_markers);
  auto named = read_apply_options(P_kept(R"({"characters":["5"],"keep_markers":true})"));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->characters, std::vector<std::string>{"5"});
  EXPECT_TRUE(named->keep_markers);

  struct Case {
    const char* text;
    bool pick;
    const char* error;
  };
  const Case cases[] = {
      {R"({"hotkey_sets":[]})", true, "missing field `parts`"},
      {R"({"parts":[],"parts":[]})", true, "duplicate field `parts`"},
      {R"({"parts":["screenshots"]})", true,
       "unknown variant `screenshots`, expected one of `hotkeys`, `options`, `characters`, "
       "`minimap`"},
      {R"({"parts":[],"hotkey_sets":null})", true, "invalid type: null, expected a sequence"},
      {R"([])", true, "invalid length 0, expected struct Pick with 3 elements"},
      {R"("x")", true, "invalid type: string \"x\", expected struct Pick"},
      {R"({"keep_markers":true,"keep_markers":false})", false, "duplicate field `keep_markers`"},
      {R"({"characters":[5]})", false, "invalid type: integer `5`, expected a string"},
      {R"([false,false,[],1])", false, "invalid length 4, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    std::string got =
        c.pick ? (read_pick(P_kept(c.text)) ? "ok" : read_pick(P_kept(c.text)).error().message)
               : (read_apply_options(P_kept(c.text))
                      ? "ok"
                      : read_apply_options(P_kept(c.text)).error().message);
    EXPECT_EQ(got, c.error) << c.text;
  }
}

TEST(MarketPick, HotkeySetNames) {
  ClientFolder c("market-names");
  // A missing file, broken JSON and a hotkeySets that is not an object all give an empty list, not
  // an error.
  EXPECT_TRUE(hotkey_set_names(c.dir()).empty());
  c.options(kOptions);
  EXPECT_EQ(hotkey_set_names(c.dir()), (std::vector<std::string>{"B", "A"}));
  c.options(R"({"hotkeyOptions":{"hotkeySets":[]}})");
  EXPECT_TRUE(hotkey_set_names(c.dir()).empty());
  c.options("{");
  EXPECT_TRUE(hotkey_set_names(c.dir()).empty());
}

TEST(MarketPick, BuildOptionsSections) {
  ClientFolder c("market-build");
  c.options(kOptions);
  // Of kOptions only Zoom and gameOptions remain: hotkeyOptions belongs to its own part and the
  // rest is personal. Top-level keys are sorted, capitals first; nested ones keep their order.
  auto options_only = built(c, Pick{{MarketPart::Options}, {}, {}});
  ASSERT_EQ(paths(options_only), std::vector<std::string>{"conf/clientoptions.json"});
  EXPECT_EQ(options_only[0].content,
            "{\n    \"Zoom\": 3,\n    \"gameOptions\": {\n        \"z\": 1,\n        \"a\": 2\n    "
            "}\n}\n");

  EXPECT_EQ(
      compact(built(c, Pick{{MarketPart::Hotkeys}, {}, {}})[0].content),
      R"({"hotkeyOptions":{"currentHotkeySetName":"B","hotkeySets":{"B":{"k":1},"A":{"k":2}},"other":true}})");
  // The active set was not picked: the first picked set takes its place.
  EXPECT_EQ(
      compact(built(c, Pick{{MarketPart::Hotkeys}, {"missing", "A"}, {}})[0].content),
      R"({"hotkeyOptions":{"currentHotkeySetName":"A","hotkeySets":{"A":{"k":2}},"other":true}})");
  // An unknown set name is skipped while another one matches; it is an error once no picked set is
  // left.
  EXPECT_EQ(error_of(build_pick(c.dir(), Pick{{MarketPart::Hotkeys}, {"missing"}, {}})),
            "nenhum conjunto de hotkeys escolhido existe aqui");

  // With no active set in the source, the field is added and names the picked one.
  c.options(R"({"hotkeyOptions":{"hotkeySets":{"X":1,"Y":2}}})");
  EXPECT_EQ(compact(built(c, Pick{{MarketPart::Hotkeys}, {"Y"}, {}})[0].content),
            R"({"hotkeyOptions":{"hotkeySets":{"Y":2},"currentHotkeySetName":"Y"}})");

  c.options(R"({"gameOptions":{}})");
  // No hotkeyOptions at all is fine when no set was asked for, and yields an empty object.
  EXPECT_EQ(built(c, Pick{{MarketPart::Hotkeys}, {}, {}})[0].content, "{}\n");
  c.options(R"({"hotkeyOptions":[]})");
  EXPECT_EQ(error_of(build_pick(c.dir(), Pick{{MarketPart::Hotkeys}, {}, {}})),
            "hotkeyOptions não é um objeto");

  ClientFolder empty("market-build-empty");
  EXPECT_EQ(error_of(build_pick(empty.dir(), Pick{{MarketPart::Options}, {}, {}})),
            "o cliente ainda não tem clientoptions.json");
}

TEST(MarketPick, BuildCharacterAndMinimapFiles) {
  ClientFolder c("market-files");
  EXPECT_TRUE(built(c, Pick{{MarketPart::Characters, MarketPart::Minimap}, {}, "1"}).empty());
  // The id must be digits only, as it becomes part of a path.
  for (const char* bad : {"1a", "", "../1"})
    EXPECT_EQ(error_of(build_pick(c.dir(), Pick{{MarketPart::Characters}, {}, std::string(bad)})),
              "escolha o personagem")
        << bad;
  EXPECT_EQ(error_of(build_pick(c.dir(), Pick{{MarketPart::Characters}, {}, std::nullopt})),
            "escolha o personagem");

  c.options(R"({"a":1})");
  c.write("characterdata/12/hotkeys.json", "h12");
  c.write("characterdata/12/sub/deep.json", "deep");
  // Ids match as text, so folder 012 is not character 12.
  c.write("characterdata/012/hotkeys.json", "h012");
  c.write("minimap/m.png", "map");
  c.write("screenshots/s.png", "shot");
  auto files =
      built(c, Pick{{MarketPart::Minimap, MarketPart::Options, MarketPart::Characters}, {}, "12"});
  EXPECT_EQ(paths(files), (std::vector<std::string>{"characterdata/0/hotkeys.json",
                                                    "conf/clientoptions.json", "minimap/m.png"}));
  EXPECT_EQ(files[0].content, "h12");
  EXPECT_EQ(files[2].content, "map");
}

TEST(MarketPick, ApplyMergesHotkeySets) {
  ClientFolder c("market-sets");
  c.options(
      R"j({"hotkeyOptions":{"currentHotkeySetName":"A","hotkeySets":{"A":1,"A (2)":2},"keep":true},"gameOptions":"mine","news":"mine"})j");
  const std::vector<ItemFile> item{
      {"conf/clientoptions.json",
       R"({"news":"theirs","hotkeyOptions":{"currentHotkeySetName":"Z","hotkeySets":{"A":9,"B":8}},"gameOptions":"theirs","Extra":1})"}};

  // A is taken by the local file and so is A (2), hence the incoming A arrives as A (3) with its
  // 9, while B has no clash. The local active set and the other local fields stay.
  auto renamed = applied(c, item, ApplyOptions{});
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(
      compact(renamed[0].content),
      R"j({"Extra":1,"gameOptions":"theirs","hotkeyOptions":{"currentHotkeySetName":"A","hotkeySets":{"A":1,"A (2)":2,"A (3)":9,"B":8},"keep":true},"news":"mine"})j");
  // With replace_sets the incoming A overwrites the value of the local A in place, 1 becoming 9; A
  // (2), unknown to the item, survives.
  auto replaced = applied(c, item, ApplyOptions{.replace_sets = true, .characters = {}});
  EXPECT_EQ(
      compact(replaced[0].content),
      R"j({"Extra":1,"gameOptions":"theirs","hotkeyOptions":{"currentHotkeySetName":"A","hotkeySets":{"A":9,"A (2)":2,"B":8},"keep":true},"news":"mine"})j");

  // Only personal sections: the local file comes back, keys sorted.
  auto personal =
      applied(c, {{"conf/clientoptions.json", R"({"news":1,"deviceCookieOptions":2})"}}, {});
  EXPECT_EQ(
      compact(personal[0].content),
      R"j({"gameOptions":"mine","hotkeyOptions":{"currentHotkeySetName":"A","hotkeySets":{"A":1,"A (2)":2},"keep":true},"news":"mine"})j");

  // No local file: the item's own sections, its hotkeyOptions whole.
  ClientFolder bare("market-sets-bare");
  // The item's active set name comes along, as there is no local one to keep; news is still
  // dropped as personal.
  EXPECT_EQ(
      compact(applied(bare, item, {})[0].content),
      R"({"Extra":1,"gameOptions":"theirs","hotkeyOptions":{"currentHotkeySetName":"Z","hotkeySets":{"A":9,"B":8}}})");

  // Valid JSON, but no object; the message carries the path of the item's file.
  auto broken = apply_pick(c.dir(), std::vector<ItemFile>{{"conf/clientoptions.json", "[]"}}, {});
  EXPECT_EQ(error_of(broken), "conf/clientoptions.json: não é um objeto JSON");
}

TEST(MarketPick, ApplyFilesFanOutAndSkips) {
  ClientFolder c("market-apply");
  const std::vector<ItemFile> item{
      {"characterdata/0/hotkeys.json", "h"},
      {"characterdata/0/", "empty name"},
      {"characterdata/0/sub/x.json", "nested"},
      {"characterdata/3/x.json", "other folder"},
      {"minimap/minimapmarkers.bin", "markers"},
      {"minimap/../x", "escape"},
      {"screenshots/s.png", "shot"},
  };
  // Of the six ids, 5, 7 and the second 5 are usable; repeats are not collapsed, so the one good
  // file gives three. The markers pass despite keep_markers because no local marker file exists
  // yet.
  auto out = applied(
      c, item, ApplyOptions{.keep_markers = true, .characters = {"5", "x", "", "../x", "7", "5"}});
  EXPECT_EQ(paths(out), (std::vector<std::string>{
                            "characterdata/5/hotkeys.json", "characterdata/7/hotkeys.json",
                            "characterdata/5/hotkeys.json", "minimap/minimapmarkers.bin"}));

  // Now there is a local marker file to protect. With no character ids either, nothing remains,
  // which is an error.
  c.write("minimap/minimapmarkers.bin", "mine");
  EXPECT_EQ(
      error_of(apply_pick(c.dir(), item, ApplyOptions{.keep_markers = true, .characters = {}})),
      "nada para aplicar");
  // keep_markers is off by default, so the item's markers replace the local ones.
  EXPECT_EQ(paths(applied(c, item, ApplyOptions{})),
            std::vector<std::string>{"minimap/minimapmarkers.bin"});

  EXPECT_EQ(error_of(apply_pick(c.dir(), std::vector<ItemFile>{{"screenshots/s.png", "x"}}, {})),
            "nada para aplicar");
}
