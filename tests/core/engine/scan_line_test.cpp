/*
 * Runs two simulated computers against one cloud line to pin how a sync treats the parts of the
 * data a user has not chosen. The options file gets the closest look, because one file holds both
 * the hotkeys and the options part. OptionsMerge brings both computers to the same saved version,
 * lets B change both sections, then saves with one part chosen and compares the uploaded text byte
 * for byte. The SyncWorld tests call scan_line directly to see where each listed file comes from,
 * with and without a cloud version. Recorded requests are part of the result, so tests drain them
 * before the run they measure.
 */
#include "core/engine/scan_line.hpp"

#include <gtest/gtest.h>

#include "core/api/lines.hpp"
#include "core/client/options.hpp"
#include "core/engine/state_folder.hpp"
#include "core/engine/sync_run.hpp"
#include "platform/atomic_file.hpp"
#include "tests/core/engine/sync_world.hpp"

using namespace orvel;
using namespace orvel::engine;
using namespace orvel::engine::test_support;
using changes::Part;

namespace {

// Pretty4 text of an options file written by options_file().
std::string sections(std::string_view window, std::string_view key, std::string_view view_range,
                     bool with_window = true, bool with_options = true) {
  // Built by hand rather than through the JSON writer, so that a change in key order, indentation
  // or final newline shows up as a failed comparison.
  std::string out = "{\n";
  if (with_window)
    out += "    \"clientWindowOptions\": {\n        \"rect\": \"" + std::string(window) +
           "\"\n    },\n";
  out +=
      "    \"hotkeyOptions\": {\n"
      "        \"currentHotkeySetName\": \"Main\",\n"
      "        \"hotkeySets\": {\n"
      "            \"Main\": {\n"
      "                \"chatOff\": [\n"
      "                    {\n"
      "                        \"keysequence\": \"" +
      std::string(key) +
      "\",\n"
      "                        \"actionsetting\": {\n"
      "                            \"action\": \"Attack\"\n"
      "                        }\n"
      "                    }\n"
      "                ]\n"
      "            }\n"
      "        }\n"
      "    },\n"
      "    \"news\": {\n        \"seen\": 3\n    },\n";
  // Every optional section carries its own trailing comma, which is valid because the survey
  // section always follows.
  if (with_options)
    out += "    \"options\": {\n        \"viewRange\": " + std::string(view_range) + "\n    },\n";
  out += "    \"survey\": {\n        \"done\": true\n    }\n}\n";
  return out;
}

// Reads back what the cloud holds by finding the options path in the newest version and fetching
// that blob. A version must already exist, since the results are dereferenced unchecked. A version
// without an options file gives "(none)".
std::string saved_options(const Computer& c, const api::ApiClient& api, std::int64_t profile) {
  auto latest = api::get_latest_version(api, profile, client::Channel::Live);
  for (const auto& f : (*latest)->file_list)
    if (f.path == "conf/clientoptions.json") return *api::get_blob(api, f.sha256);
  (void)c;
  return "(none)";
}

}  // namespace

// The starting point for merges: cloud and B agree, then B differs in hotkeys, options and window
// at once, so each section of the result reveals which side it came from.
class OptionsMerge : public SyncWorld {
 protected:
  // A saves hotkey F1 and view range 7 with both parts; B follows the line,
  // then changes both sections locally, with its own window.
  void SetUp() override {
    SyncWorld::SetUp();
    a = computer("pc-a");
    b = computer("pc-b");
    a->client.options(options_file("F1", "7"));
    a->client.write("minimap/Minimap_Color_1.png", "map");
    // A has to save first: B holds identical files at its first sync, which is why that run adopts
    // the version instead of uploading one.
    ASSERT_TRUE(sync_line(a->context));
    b->client.options(options_file("F1", "7"));
    b->client.write("minimap/Minimap_Color_1.png", "map");
    ASSERT_EQ(sync_line(b->context)->outcome.kind, Outcome::Kind::Adopted);
    b->client.options(options_file("F9", "3", "2,2,1024,768"));
    // Drops the requests recorded during setup, so that the log taken in save_b covers its run
    // alone.
    requests();
  }

  // Syncs B with the given parts and returns the options text the cloud then holds, after checking
  // that B's kept options.json is the same text. A failed run gives an empty string, which matches
  // no expected file.
  std::string save_b(changes::PartSet parts) {
    b->context.parts = parts;
    auto run = sync_line(b->context);
    // Taken before saved_options, whose own blob download would otherwise appear in the log and
    // break the check that the merge downloaded nothing.
    log = requests();
    EXPECT_TRUE(run) << engine_error_text(run.error());
    if (!run) return "";
    EXPECT_EQ(run->outcome.kind, Outcome::Kind::Saved);
    const std::string uploaded = saved_options(*b, *b->context.api, profile);
    EXPECT_EQ(b->state_file("options.json"), uploaded);
    return uploaded;
  }

  std::unique_ptr<Computer> a, b;
  std::vector<std::string> log;  // the run's requests
};

TEST_F(OptionsMerge, OnlyHotkeysKeepsTheCloudsOtherSections) {
  // F9 is B's chosen hotkey, while view range 7 is the cloud's although B has 3 locally. The
  // window is B's own, 2,2,1024,768, and not A's 1,1,800,600.
  EXPECT_EQ(save_b({Part::Hotkeys, Part::Minimap}), sections("2,2,1024,768", "F9", "7"));
  // The cloud side came from options.json: nothing was downloaded.
  for (const auto& r : log) EXPECT_FALSE(r.starts_with("GET /api/v1/blobs/")) << r;
  // The next run finds nothing to do, with its one request.
  requests();
  auto idle = sync_line(b->context);
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->outcome.kind, Outcome::Kind::Nothing);
  EXPECT_EQ(requests(), std::vector<std::string>{"GET /api/v1/lines/live/latest"});
}

TEST_F(OptionsMerge, OnlyOptionsKeepsTheCloudsHotkeys) {
  // The mirror case: B's view range 3 goes up, and the cloud's F1 replaces B's F9.
  EXPECT_EQ(save_b({Part::Options, Part::Minimap}), sections("2,2,1024,768", "F1", "3"));
}

TEST_F(OptionsMerge, StaleKeptCopyIsNotTheCloudSide) {
  // A copy that is not the synced file (an interrupted write, or a later
  // version's) must not lend its sections to the merge.
  ASSERT_TRUE(platform::write_file_atomic(b->channel_file("options.json"),
                                          sections("0,0,1,1", "F4", "99")));
  EXPECT_EQ(save_b({Part::Hotkeys, Part::Minimap}), sections("2,2,1024,768", "F9", "7"));
  // The digest is that of A's saved text, so the merge must have fetched the real cloud file in
  // place of the stale copy.
  EXPECT_NE(
      std::find(log.begin(), log.end(),
                "GET /api/v1/blobs/" + client::sha256_hex(sections("1,1,800,600", "F1", "7"))),
      log.end());
}

// With no cloud version there is no other side to merge, so the unchosen options section is left
// out of the listed file, not filled from this computer.
TEST_F(SyncWorld, OnlyHotkeysWithoutACloudVersion) {
  auto a = computer("pc-a");
  a->context.parts = {Part::Hotkeys};
  a->client.options(options_file("F1", "7"));
  auto list = scan_line(a->context, std::nullopt);
  ASSERT_TRUE(list) << engine_error_text(list.error());
  ASSERT_EQ(list->size(), 1u);
  const auto& f = (*list)[0];
  // The view range argument is empty because with_options is false and it is never written.
  const std::string want = sections("1,1,800,600", "F1", "", true, false);
  EXPECT_EQ(std::get<client::BytesSource>(f.source).bytes, want);
  EXPECT_EQ(f.entry.sha256, client::sha256_hex(want));
  EXPECT_EQ(f.entry.size, want.size());
  // The entry carries two digests: sha256 covers the exact bytes, while compare comes from
  // options_hash.
  EXPECT_EQ(f.entry.compare, client::options_hash(want).value());
}

TEST_F(SyncWorld, UnchosenPartsComeFromTheCloud) {
  auto a = computer("pc-a");
  a->client.options(options_file("F1", "7"));
  a->client.write("characterdata/1/c.json", "{\"a\":1}");
  a->client.write("minimap/Minimap_Color_1.png", "map");
  ASSERT_TRUE(sync_line(a->context));
  auto latest = *api::get_latest_version(*a->context.api, profile, client::Channel::Live);

  auto b = computer("pc-b");
  b->context.parts = {Part::Minimap};
  b->client.options(options_file("F5", "1"));
  b->client.write("characterdata/2/c.json", "{}");
  b->client.write("minimap/Minimap_Color_2.png", "other map");
  auto list = scan_line(b->context, latest);
  ASSERT_TRUE(list);
  std::vector<std::string> seen;
  for (const auto& f : *list)
    seen.push_back(f.entry.path +
                   (std::holds_alternative<client::MissingSource>(f.source) ? " cloud" : " here"));
  // For unchosen parts the list repeats the cloud's entries with a missing source, and B's
  // characterdata/2 file is left out. For the chosen minimap part B's folder decides, so the
  // cloud's Minimap_Color_1.png is gone.
  EXPECT_EQ(seen, (std::vector<std::string>{"characterdata/1/c.json cloud",
                                            "conf/clientoptions.json cloud",
                                            "minimap/Minimap_Color_2.png here"}));
  // Only minimap files were scanned, so only they are in the cache.
  auto cache = read_hash_cache(b->context);
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.begin()->first, "minimap/Minimap_Color_2.png");

  // Saving keeps the cloud's files of the other parts; the options file is
  // not this computer's, so no copy of it is kept.
  ASSERT_TRUE(write_synced(b->context, latest->id, {}, std::string("old copy")));
  auto run = sync_line(b->context);
  ASSERT_TRUE(run) << engine_error_text(run.error());
  EXPECT_EQ(run->outcome.kind, Outcome::Kind::Saved);
  EXPECT_EQ(b->state_file("options.json"), "(absent)");
  auto saved = *api::get_latest_version(*b->context.api, profile, client::Channel::Live);
  ASSERT_EQ(saved->file_list.size(), 3u);
  // Index 1 is conf/clientoptions.json in path order. The unchanged digest shows that B's F5 and
  // view range 1 stayed off the cloud.
  EXPECT_EQ(saved->file_list[1].sha256, latest->file_list[1].sha256);
}
