/*
 * Checks how the engine picks a sync action from a folder's entries, its freshness, the last
 * synced state and the cloud's latest record. The first two tests run tables of hand-built entries
 * through decide and same_files, so they need neither disk nor server. The last one builds a real
 * client folder and changes it step by step, asking is_fresh_client after the changes. No state
 * passes from one test to another.
 */
#include "core/engine/decide.hpp"

#include <gtest/gtest.h>

#include "tests/fixtures/client_folder.hpp"

using namespace orvel;
using namespace orvel::engine;
using client::Category;
using client::Entry;
using DecisionKind = Decision::Kind;

namespace {

// Size and time are the same for every entry, so two entries can differ only in category, path,
// digest or compare value. The digest character is repeated to the 64 characters of a SHA-256 in
// hex: 'a' gives 64 times "a".
Entry file(Category c, std::string path, char digest, std::optional<std::string> compare = {}) {
  return Entry{c, std::move(path), 1, std::string(64, digest), 0, std::move(compare)};
}
// The path is fixed, so minimap('a') and minimap('b') are two contents of one file, and a list
// holding both has a duplicate path.
Entry minimap(char digest) { return file(Category::Minimap, "minimap/a.png", digest); }
Entry shot(char digest) { return file(Category::Screenshots, "screenshots/s.png", digest); }
// The compare value is set apart from the digest, so a row can have different bytes that still
// count as the same options.
Entry options(char digest, std::string compare) {
  return file(Category::Options, "conf/clientoptions.json", digest, std::move(compare));
}

}  // namespace

TEST(Decide, TheTable) {
  // Three different contents of one path: what the folder holds, what the cloud holds, and what an
  // earlier sync left.
  const std::vector<Entry> mine{minimap('a')}, theirs{minimap('b')}, old{minimap('c')};
  const std::vector<Entry> shots_only{shot('a')}, none{};
  // The number is the synced version, and the suffix says whether its entries equal the local
  // ones. With at12 the folder counts as changed since the sync ('c' then, 'a' now); with
  // at11_mine it is unchanged but one version behind cloud12.
  const client::Synced at12{"12", old}, at12_mine{"12", mine}, at11_mine{"11", mine};
  const CloudRecord cloud12{"12", theirs}, cloud12_mine{"12", mine};
  const struct {
    const char* row;
    std::vector<Entry> local;
    bool fresh;
    std::optional<client::Synced> synced;
    std::optional<CloudRecord> cloud;
    // The text is the cloud version the decision refers to; Save and Nothing carry none.
    Decision want;
  } rows[] = {
      {"no cloud, a settings file",
       mine,
       false,
       std::nullopt,
       std::nullopt,
       {DecisionKind::Save, ""}},
      {"no cloud, synced state ignored",
       mine,
       false,
       at12_mine,
       std::nullopt,
       {DecisionKind::Save, ""}},
      {"no cloud, screenshots only",
       shots_only,
       false,
       std::nullopt,
       std::nullopt,
       {DecisionKind::Nothing, ""}},
      {"no cloud, nothing", none, true, at12, std::nullopt, {DecisionKind::Nothing, ""}},
      {"never synced, same files",
       mine,
       false,
       std::nullopt,
       cloud12_mine,
       {DecisionKind::Adopt, "12"}},
      {"never synced, fresh", mine, true, std::nullopt, cloud12, {DecisionKind::Restore, "12"}},
      {"never synced, not fresh", mine, false, std::nullopt, cloud12, {DecisionKind::Ask, "12"}},
      {"synced to latest, unchanged",
       mine,
       false,
       at12_mine,
       cloud12_mine,
       {DecisionKind::Nothing, ""}},
      {"synced to latest, changed", mine, false, at12, cloud12, {DecisionKind::Save, ""}},
      {"cloud moved on, local equals it",
       mine,
       false,
       at11_mine,
       cloud12_mine,
       {DecisionKind::Adopt, "12"}},
      {"cloud moved on, local unchanged",
       mine,
       false,
       at11_mine,
       cloud12,
       {DecisionKind::Pull, "12"}},
      {"both changed", mine, false, client::Synced{"11", old}, cloud12, {DecisionKind::Save, ""}},
      // Ids compare as text, byte for byte.
      {"id text differs",
       mine,
       false,
       client::Synced{"012", mine},
       cloud12,
       {DecisionKind::Pull, "12"}},
  };
  for (const auto& r : rows) {
    // A row without a synced state passes a null pointer, which stands for never synced.
    EXPECT_EQ(decide(r.local, r.fresh, r.synced ? &*r.synced : nullptr, r.cloud), r.want) << r.row;
  }
}

TEST(Decide, SameFiles) {
  const Entry a = minimap('a');
  // This path sorts before minimap/a.png, so {b, a} is in path order and {a, b} is not; the rows
  // below use both.
  const Entry b = file(Category::Characters, "characterdata/1/x.json", 'b');
  const struct {
    const char* row;
    // The last entry for a path counts: {b, a, minimap('z')} reduces to b and 'z', so it equals
    // {b, minimap('z')} but not {b, a}.
    std::vector<Entry> x, y;
    bool same;
  } rows[] = {
      {"both empty", {}, {}, true},
      {"screenshots never count", {a, shot('a')}, {shot('b'), a}, true},
      {"order does not matter", {a, b}, {b, a}, true},
      {"another digest", {a}, {minimap('z')}, false},
      {"a path missing",
       {a, b},
       {a, file(Category::Characters, "characterdata/2/x.json", 'b')},
       false},
      {"more files", {a}, {a, b}, false},
      {"a later duplicate wins", {minimap('z'), a}, {a}, true},
      {"duplicates count once", {a, a}, {a}, true},
      {"equal compare digests", {options('a', "same")}, {options('b', "same")}, true},
      {"different compare digests", {options('a', "one")}, {options('b', "two")}, false},
      // Lists in path order, as scans keep them, and ones that only start so.
      {"in order, one digest differs", {b, a}, {b, minimap('z')}, false},
      {"in order, one list ends early", {b, a}, {b}, false},
      {"in order, then a later duplicate that differs", {b, a}, {b, a, minimap('z')}, false},
      {"in order, then a later duplicate that matches",
       {b, minimap('z')},
       {b, a, minimap('z')},
       true},
      {"compare on one side only",
       {options('a', "one")},
       {file(Category::Options, "conf/clientoptions.json", 'b')},
       false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(same_files(r.x, r.y), r.same) << r.row;
    // The answer must not depend on the argument order. Looking up only x's entries in y would
    // pass {a} against {a, b}; the swapped call finds b missing.
    EXPECT_EQ(same_files(r.y, r.x), r.same) << r.row << " (swapped)";
  }
}

TEST(Decide, FreshClientHasNoCharacterOrMinimapFile) {
  fixtures::ClientFolder client;
  client.options("{}");
  client.write("screenshots/a.png", "x");
  // An empty character folder leaves the client fresh, as do the options file and the screenshot:
  // it takes a file to end that.
  client.mkdir("characterdata/1");
  EXPECT_TRUE(is_fresh_client(client.dir()));
  client.write("minimap/m.png", "x");
  EXPECT_FALSE(is_fresh_client(client.dir()));
  // Taken away again so that the last check rests on the character file alone.
  std::filesystem::remove(client.path("minimap/m.png"));
  client.write("characterdata/1/c.json", "{}");
  EXPECT_FALSE(is_fresh_client(client.dir()));
}
