/*
 * Checks the two merges of clientoptions.json: merge_options, which makes the file a backup
 * stores, and merge_incoming_options, which makes the file a client receives. Both take a key
 * filter built from a set of parts; as a rule a picked key comes from the first file and an
 * unpicked one from the second, while the special keys follow rules of their own. Most checks
 * parse the merged text and read from a value which side it came from.
 */
#include "core/client/options_merge.hpp"

#include <gtest/gtest.h>

#include "core/changes/parts.hpp"
#include "core/client/options.hpp"
#include "core/json/parse.hpp"

using namespace orvel::client;
using orvel::changes::Part;
using orvel::changes::part_key_filter;
using orvel::changes::PartSet;
namespace json = orvel::json;

namespace {

// Each side's value names its side: "L" local, "O" the other file (cloud or incoming).
const char* kLocal =
    R"({"z":"L","hotkeyOptions":"L","deviceCookieOptions":"L","clientWindowOptions":"L","news":"L","survey":"L","onlyLocal":"L","Abc":"L"})";
// The shared keys stand in reverse order to kLocal, so neither input order can pass for the sorted
// one.
const char* kOther =
    R"({"Abc":"O","survey":"O","news":"O","clientWindowOptions":"O","deviceCookieOptions":"O","hotkeyOptions":"O","z":"O","onlyOther":"O"})";

// Captures the set by value, so the filter stays valid after the call.
KeyFilter filter(PartSet parts) {
  return [parts](std::string_view key) { return part_key_filter(parts, key); };
}

// The value per key of a merged file, '-' where the key is absent.
char side(const json::Value& merged, const std::string& key) {
  auto it = merged.find(key);
  return it == merged.end() ? '-' : it->get<std::string>()[0];
}

// A failed merge is reported and then read as an empty object, which makes every key look absent.
json::Value parsed(const std::expected<std::string, CoreError>& r) {
  EXPECT_TRUE(r) << (r ? "" : r.error().text());
  return parse_options(r ? *r : "{}").value();
}

}  // namespace

TEST(OptionsMerge, KeyFilter) {
  EXPECT_TRUE(part_key_filter({Part::Hotkeys}, "hotkeyOptions"));
  EXPECT_FALSE(part_key_filter({Part::Options}, "hotkeyOptions"));
  EXPECT_FALSE(part_key_filter({Part::Hotkeys, Part::Options}, "clientWindowOptions"));
  EXPECT_FALSE(part_key_filter({Part::Hotkeys, Part::Options}, "deviceCookieOptions"));
  // Keys are matched by exact case: this spelling is an ordinary section of Options.
  EXPECT_TRUE(part_key_filter({Part::Options}, "HotkeyOptions"));
  EXPECT_FALSE(part_key_filter({Part::Hotkeys, Part::Characters}, "news"));
}

TEST(OptionsMerge, WhatABackupHoldsAndWhatTheClientGets) {
  const PartSet sets[] = {{}, {Part::Hotkeys}, {Part::Options}, {Part::Hotkeys, Part::Options}};
  struct Row {
    const char* key;
    // One letter per index of sets: none, Hotkeys, Options, both. For hotkeyOptions, OLOL means
    // that the backup takes the local value where Hotkeys is picked and keeps the cloud's
    // otherwise.
    const char* backup;    // merge_options(local, cloud = other), per set above
    const char* incoming;  // merge_incoming_options(incoming = other, local)
  };
  const Row rows[] = {
      {"deviceCookieOptions", "----", "LLLL"},
      {"clientWindowOptions", "LLLL", "LLLL"},
      {"news", "LLLL", "LLOO"},
      {"survey", "LLLL", "LLOO"},
      {"hotkeyOptions", "OLOL", "LOLO"},
      {"Abc", "OOLL", "LLOO"},
      {"z", "OOLL", "LLOO"},
      {"onlyLocal", "--LL", "LLLL"},
      {"onlyOther", "OO--", "--OO"},
  };
  // onlyLocal and onlyOther show the difference between the two merges: with Options picked, a
  // backup drops a key the client does not have, while a client keeps a key the incoming file
  // lacks.
  for (std::size_t s = 0; s < std::size(sets); ++s) {
    const auto backup = parsed(merge_options(kLocal, std::string_view(kOther), filter(sets[s])));
    const auto incoming =
        parsed(merge_incoming_options(kOther, std::string_view(kLocal), filter(sets[s])));
    for (const auto& row : rows) {
      EXPECT_EQ(side(backup, row.key), row.backup[s]) << "backup " << row.key << " set " << s;
      EXPECT_EQ(side(incoming, row.key), row.incoming[s]) << "incoming " << row.key << " set " << s;
    }
  }
}

TEST(OptionsMerge, OrderDependsOnlyOnTheKeys) {
  const char* shuffled_local =
      R"({"Abc":"L","onlyLocal":"L","survey":"L","news":"L","clientWindowOptions":"L","deviceCookieOptions":"L","hotkeyOptions":"L","z":"L"})";
  const char* shuffled_other =
      R"({"onlyOther":"O","z":"O","hotkeyOptions":"O","deviceCookieOptions":"O","clientWindowOptions":"O","news":"O","survey":"O","Abc":"O"})";
  for (PartSet parts : {PartSet{}, PartSet{Part::Options}, PartSet{Part::Hotkeys, Part::Options}}) {
    // The whole text is compared, so key order and layout count as well as values.
    EXPECT_EQ(
        merge_options(kLocal, std::string_view(kOther), filter(parts)).value(),
        merge_options(shuffled_local, std::string_view(shuffled_other), filter(parts)).value());
    EXPECT_EQ(
        merge_incoming_options(kOther, std::string_view(kLocal), filter(parts)).value(),
        merge_incoming_options(shuffled_other, std::string_view(shuffled_local), filter(parts))
            .value());
  }
  auto merged = parsed(merge_options(kLocal, std::nullopt, filter({Part::Hotkeys, Part::Options})));
  std::vector<std::string> keys;
  for (const auto& [k, v] : merged.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"Abc", "clientWindowOptions", "hotkeyOptions", "news",
                                            "onlyLocal", "survey", "z"}));
}

TEST(OptionsMerge, MissingOrBrokenSecondSide) {
  // A cloud file that is not an options object counts as none.
  const auto alone = merge_options(kLocal, std::nullopt, filter({Part::Hotkeys})).value();
  EXPECT_EQ(merge_options(kLocal, std::string_view("[1]"), filter({Part::Hotkeys})).value(), alone);
  EXPECT_EQ(merge_options(kLocal, std::string_view("{"), filter({Part::Hotkeys})).value(), alone);
  const auto only_hotkeys = parsed(alone);
  EXPECT_EQ(only_hotkeys.size(), 4u);  // hotkeyOptions, clientWindowOptions, news, survey

  const auto fresh = parsed(merge_incoming_options(kOther, std::nullopt, filter({Part::Options})));
  // There are no local window options to keep, so the incoming ones are taken; the device cookie
  // is left out all the same.
  EXPECT_EQ(side(fresh, "clientWindowOptions"), 'O');
  EXPECT_EQ(side(fresh, "deviceCookieOptions"), '-');
  EXPECT_EQ(side(fresh, "hotkeyOptions"), '-');
  EXPECT_EQ(side(fresh, "news"), 'O');
  EXPECT_EQ(side(parsed(merge_incoming_options(kOther, std::nullopt,
                                               filter({Part::Hotkeys, Part::Options}))),
                 "hotkeyOptions"),
            'O');

  // The first side is required: it supplies the picked sections, so unlike the broken cloud file
  // above it gives an error.
  auto bad = merge_options("[]", std::string_view(kOther), filter({Part::Options}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "conf/clientoptions.json: não é um objeto JSON");
  auto bad_incoming =
      merge_incoming_options("{", std::string_view(kLocal), filter({Part::Options}));
  ASSERT_FALSE(bad_incoming);
  EXPECT_EQ(bad_incoming.error().kind, CoreError::Kind::Json);
}

TEST(OptionsMerge, ResultIsTheOptionsLayout) {
  // Keys are sorted at the top level alone: a moves before b, but y stays before x. The number
  // 2.50 is written as 2.5.
  EXPECT_EQ(merge_options(R"({"b":{"y":1,"x":2.50},"a":[]})", std::nullopt, filter({Part::Options}))
                .value(),
            "{\n    \"a\": [],\n    \"b\": {\n        \"y\": 1,\n        \"x\": 2.5\n    }\n}\n");
}
