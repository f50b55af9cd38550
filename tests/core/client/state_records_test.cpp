/*
 * Checks the JSON form of the records the client stores: the synced file list, the screenshot
 * state and the journal. Each writer's exact text is compared, then handed to the matching reader,
 * so layout and parsing are held to each other. Readers accept an object or an array of the fields
 * in order, and their error messages are compared word for word. The last tests guard
 * compatibility: older journals must still read, and stored text must be rewritten to the same
 * bytes.
 */
#include "core/client/state_records.hpp"

#include <gtest/gtest.h>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "tests/fixtures/json_text.hpp"

using namespace orvel::client;
namespace json = orvel::json;
using orvel::fixtures::P_kept;

namespace {

// As long as a SHA-256 in hex. The entry reader does not insist on that form, as the shorter
// digests used further down show.
const std::string kDigest(64, 'e');

}  // namespace

// The layout uses two spaces per level and has no final newline. An entry without a compare value
// omits the key instead of writing null. The second entry carries extremes: 18446744073709551615
// is 2^64-1 and would be rounded if it passed through a double, and a negative time must keep its
// sign.
TEST(StateRecords, SyncedWrittenPrettyAndReadBack) {
  Synced s{"42",
           {Entry{Category::Options, "conf/clientoptions.json", 3, kDigest, 0, "c0"},
            Entry{Category::Minimap, "minimap/ã.png", 18446744073709551615u, kDigest, -5,
                  std::nullopt}}};
  const std::string text = synced_to_json(s);
  EXPECT_EQ(text,
            "{\n"
            "  \"version\": \"42\",\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"category\": \"options\",\n"
            "      \"path\": \"conf/clientoptions.json\",\n"
            "      \"size\": 3,\n"
            "      \"sha256\": \"" +
                kDigest +
                "\",\n"
                "      \"modified\": 0,\n"
                "      \"compare\": \"c0\"\n"
                "    },\n"
                "    {\n"
                "      \"category\": \"minimap\",\n"
                "      \"path\": \"minimap/ã.png\",\n"
                "      \"size\": 18446744073709551615,\n"
                "      \"sha256\": \"" +
                kDigest +
                "\",\n"
                "      \"modified\": -5\n"
                "    }\n"
                "  ]\n"
                "}");
  auto back = parse_synced(text);
  ASSERT_TRUE(back) << back.error().message;
  ASSERT_EQ(back->files.size(), 2u);
  EXPECT_EQ(back->files[0].compare, "c0");
  EXPECT_EQ(back->files[1].compare, std::nullopt);
  EXPECT_EQ(back->files[1].size, 18446744073709551615u);
  EXPECT_EQ(back->files[1].modified, -5);
  EXPECT_EQ(synced_to_json(Synced{"1", {}}), "{\n  \"version\": \"1\",\n  \"files\": []\n}");
}

TEST(StateRecords, ReaderFormsAndErrors) {
  // Extra members are skipped, the category may be {"word": null}, the array
  // form may leave out the trailing compare.
  auto e = read_entry(P_kept(
      R"({"future":[1],"category":{"minimap":null},"path":"minimap/a","size":1,"sha256":"x","modified":2,"compare":null})"));
  // A null compare reads the same as a missing one, although the writer never produces the null.
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(e->category, Category::Minimap);
  EXPECT_EQ(e->compare, std::nullopt);
  // Five elements are enough, because compare is last and optional. Leaving out modified as well
  // gives four, which is refused in the table below.
  auto arr = read_entry(P_kept(R"(["screenshots","screenshots/a",1,"x",2])"));
  ASSERT_TRUE(arr) << arr.error().message;
  EXPECT_EQ(arr->category, Category::Screenshots);

  struct Case {
    const char* text;
    // A plain function pointer lets one table serve four readers with different result types. The
    // lambdas below capture nothing, so they convert to it, and each reduces success to true and
    // passes the error on.
    json::Read<bool> (*read)(const json::Value&);
    const char* error;
  };
  auto entry = [](const json::Value& v) -> json::Read<bool> {
    auto r = read_entry(v);
    if (!r) return std::unexpected(r.error());
    return true;
  };
  auto synced = [](const json::Value& v) -> json::Read<bool> {
    auto r = read_synced(v);
    if (!r) return std::unexpected(r.error());
    return true;
  };
  auto shot = [](const json::Value& v) -> json::Read<bool> {
    auto r = read_shot_state(v);
    if (!r) return std::unexpected(r.error());
    return true;
  };
  auto journal = [](const json::Value& v) -> json::Read<bool> {
    auto r = read_journal(v);
    if (!r) return std::unexpected(r.error());
    return true;
  };
  // A few rows mark borders. 9223372036854775808 is 2^63, one past the largest i64. 1.0 is refused
  // for a size even though its value is whole. A null for up is refused, though leaving the key
  // out is allowed. An error inside a nested entry comes out without saying where it was, as with
  // the empty object in files.
  const Case cases[] = {
      {R"({"category":"options","path":"p","size":1,"sha256":"x"})", entry,
       "missing field `modified`"},
      {R"({"category":"options","path":"p","path":"q","size":1,"sha256":"x","modified":1})", entry,
       "duplicate field `path`"},
      {R"(["options","p",1,"x"])", entry,
       "invalid length 4, expected struct Entry with 6 elements"},
      {R"(["options","p",1,"x",1,null,7])", entry,
       "invalid length 7, expected fewer elements in array"},
      {R"({"category":"Options","path":"p","size":1,"sha256":"x","modified":1})", entry,
       "unknown variant `Options`, expected one of `options`, `characters`, `minimap`, "
       "`screenshots`"},
      {R"({"category":"options","path":"p","size":-1,"sha256":"x","modified":1})", entry,
       "invalid value: integer `-1`, expected u64"},
      {R"({"category":"options","path":"p","size":1.0,"sha256":"x","modified":1})", entry,
       "invalid type: floating point `1.0`, expected u64"},
      {R"({"category":"options","path":"p","size":1,"sha256":"x","modified":9223372036854775808})",
       entry, "invalid value: integer `9223372036854775808`, expected i64"},
      {R"("entry")", entry, "invalid type: string \"entry\", expected struct Entry"},
      {R"(["1"])", synced, "invalid length 1, expected struct Synced with 2 elements"},
      {R"({"version":"1","files":[{}]})", synced, "missing field `category`"},
      {R"(7)", shot, "invalid type: integer `7`, expected struct ShotState"},
      {R"({"size":1,"modified":1,"up":null})", shot, "invalid type: null, expected a boolean"},
      {R"([1])", shot, "invalid length 1, expected struct ShotState with 5 elements"},
      {R"(["/r",1,[],[]])", journal, "invalid length 4, expected struct Journal with 5 elements"},
      {R"({"root":"/r","at":1,"created":[],"replaced":[1],"deleted":[]})", journal,
       "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = c.read(P_kept(c.text));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
  }
}

// Unlike an entry's compare, the empty sha256 and reject are written as null, so the five keys are
// present in the text. On reading, just size and modified are needed: up falls back to false and
// the other two to no value.
TEST(StateRecords, ShotStateNullsRoundTrip) {
  const ShotState bare{10, 20, std::nullopt, false, std::nullopt};
  const auto text = json::write(shot_state_to_json(bare), json::Layout::Pretty2);
  EXPECT_EQ(text,
            "{\n  \"size\": 10,\n  \"modified\": 20,\n  \"sha256\": null,\n  \"up\": false,\n  "
            "\"reject\": null\n}");
  auto back = read_shot_state(P_kept(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sha256, std::nullopt);
  EXPECT_EQ(back->reject, std::nullopt);

  auto minimal = read_shot_state(P_kept(R"({"size":1,"modified":2})"));
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->up);
  EXPECT_EQ(minimal->sha256, std::nullopt);
  auto full = read_shot_state(P_kept(R"([1,2,"d",true,"big"])"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->sha256, "d");
  EXPECT_TRUE(full->up);
  EXPECT_EQ(full->reject, "big");
}

TEST(StateRecords, JournalRoundTripAndInvalidRoot) {
  // The quotes in the deleted path check that names are escaped on writing and restored on
  // reading.
  const Journal j{
      "/home/ana/Orvel", 1700000000, {"minimap/a.png"}, {}, {"characterdata/1/\"q\".json"}};
  auto text = journal_to_json(j);
  ASSERT_TRUE(text);
  EXPECT_EQ(
      *text,
      "{\n  \"root\": \"/home/ana/Orvel\",\n  \"at\": 1700000000,\n  \"created\": [\n    "
      "\"minimap/a.png\"\n  ],\n"
      "  \"replaced\": [],\n  \"deleted\": [\n    \"characterdata/1/\\\"q\\\".json\"\n  ]\n}");
  auto back = parse_journal(*text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->root, j.root);
  EXPECT_EQ(back->deleted, j.deleted);

  // Junk after a NUL does not make a valid record.
  EXPECT_FALSE(parse_journal(*text + std::string(1, '\0') + "junk"));

  // JSON text must be valid UTF-8, so a root holding the byte 0xFF cannot be stored as it is. The
  // writer returns an error instead of altering the path, since a changed root would name another
  // folder.
  auto bad = journal_to_json(Journal{"/home/\xff", 0, {}, {}, {}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "path contains invalid UTF-8 characters");
}

// The folders a step made follow the five keys, only when there are any:
// the five read and lay out as before, so a journal written before the
// member reads (with none), and an older reader meets one more key, which
// it skips.
TEST(StateRecords, JournalAddsTheFoldersItMadeAfterTheFiveKeys) {
  Journal j{"/r", 5, {"characterdata/202/a.json"}, {}, {}};
  const std::string five = journal_to_json(j).value();
  j.made_folders = {"characterdata", "characterdata/202"};
  const std::string six = journal_to_json(j).value();
  // Cuts the closing newline and brace, two bytes, from the five-key text and continues with the
  // new member. This proves that the bytes before it are the same in both forms.
  EXPECT_EQ(six, five.substr(0, five.size() - 2) +
                     ",\n  \"made_folders\": [\n    \"characterdata\",\n    "
                     "\"characterdata/202\"\n  ]\n}");
  auto back = parse_journal(six);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->made_folders, j.made_folders);
  EXPECT_EQ(back->created, j.created);
  auto old = parse_journal(five);
  ASSERT_TRUE(old) << old.error().message;
  EXPECT_TRUE(old->made_folders.empty());
  // The array form with five elements still reads, so the sixth field is optional there too.
  auto array = parse_journal(R"(["/r",1,[],[],[]])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_TRUE(array->made_folders.empty());

  // Optional does not mean unchecked: when the key is present it must be a list, and it may appear
  // once.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"root":"/r","at":1,"created":[],"replaced":[],"deleted":[],"made_folders":"x"})",
       "invalid type: string \"x\", expected a sequence"},
      {R"({"root":"/r","at":1,"created":[],"replaced":[],"deleted":[],"made_folders":[],)"
       R"("made_folders":[]})",
       "duplicate field `made_folders`"},
  };
  for (const auto& [text, error] : refused) {
    auto r = parse_journal(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, error) << text;
  }
}

// What the program stored stays what it stores: each record read back from
// the text its writer gave, older journals among them, is written again to
// the same bytes.
TEST(StateRecords, StoredRecordsKeepTheirBytes) {
  using Rewrite = std::string (*)(const std::string&);
  // A failure is returned as text, not asserted here. The comparison at the end then fails and
  // prints the reader's message beside the expected record.
  const Rewrite synced = [](const std::string& text) {
    auto r = parse_synced(text);
    return r ? synced_to_json(*r) : "unread: " + r.error().message;
  };
  const Rewrite shot = [](const std::string& text) {
    // The shot state goes through the general parse_record with its reader passed in, and the
    // pretty layout is chosen here, because its writer returns a JSON value and not text.
    auto r = parse_record(text, read_shot_state);
    return r ? json::write(shot_state_to_json(*r), json::Layout::Pretty2)
             : "unread: " + r.error().message;
  };
  const Rewrite journal = [](const std::string& text) {
    auto r = parse_journal(text);
    if (!r) return "unread: " + r.error().message;
    return journal_to_json(*r).value_or("unwritten");
  };
  const std::string d = kDigest;
  // The texts are spelled out instead of being built by the writers, so a change made to a writer
  // and its reader together still shows up. They cover empty and filled lists, absent and present
  // optional values, extreme numbers and a name outside ASCII.
  const std::pair<std::string, Rewrite> stored[] = {
      {"{\n  \"version\": \"-3\",\n  \"files\": []\n}", synced},
      {"{\n  \"version\": \"42\",\n  \"files\": [\n    {\n      \"category\": \"options\",\n"
       "      \"path\": \"conf/clientoptions.json\",\n      \"size\": 3,\n      \"sha256\": \"" +
           d +
           "\",\n      \"modified\": 0,\n      \"compare\": \"c0\"\n    },\n    {\n"
           "      \"category\": \"screenshots\",\n      \"path\": \"screenshots/ã.png\",\n"
           "      \"size\": 18446744073709551615,\n      \"sha256\": \"" +
           d + "\",\n      \"modified\": -5\n    }\n  ]\n}",
       synced},
      {"{\n  \"size\": 10,\n  \"modified\": 20,\n  \"sha256\": null,\n  \"up\": false,\n"
       "  \"reject\": null\n}",
       shot},
      {"{\n  \"size\": 0,\n  \"modified\": -1,\n  \"sha256\": \"" + d +
           "\",\n  \"up\": true,\n  \"reject\": \"size\"\n}",
       shot},
      // A journal of the five keys only, as every older program wrote it.
      {"{\n  \"root\": \"/home/ana/Orvel\",\n  \"at\": 1700000000,\n  \"created\": [],\n"
       "  \"replaced\": [\n    \"conf/clientoptions.json\"\n  ],\n  \"deleted\": [\n"
       "    \"minimap/a.png\"\n  ]\n}",
       journal},
      {"{\n  \"root\": \"/r\",\n  \"at\": 0,\n  \"created\": [\n"
       "    \"characterdata/202/a.json\"\n  ],\n  \"replaced\": [],\n  \"deleted\": [],\n"
       "  \"made_folders\": [\n    \"characterdata/202\"\n  ]\n}",
       journal},
  };
  // The stored text is both input and expected output, so a reordered key, a changed indent or a
  // dropped field fails the comparison.
  for (const auto& [text, rewrite] : stored) EXPECT_EQ(rewrite(text), text);
}
