/*
 * Runs save_version against a development server and checks the requests it sends, the outcome it
 * returns and the synced.json it leaves. A save takes a scanned list, asks the server which
 * contents it lacks, uploads those and posts the version; the synced state is recorded only after
 * a usable reply. The tests read the server's request log, so they empty it before the step they
 * measure. Lists come from scanning a real client folder, or are built in memory where thousands
 * of files are needed.
 */
#include "core/engine/save_version.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/api/lines.hpp"
#include "core/engine/scan_line.hpp"
#include "core/engine/state_folder.hpp"
#include "core/engine/sync_run.hpp"
#include "core/json/write.hpp"
#include "platform/atomic_file.hpp"
#include "tests/core/api/scripted.hpp"
#include "tests/core/engine/sync_world.hpp"

using namespace orvel;
using namespace orvel::engine;
using namespace orvel::engine::test_support;
using K = Outcome::Kind;

namespace {

// Folds success and failure into one string, so that a single comparison covers both and a failed
// assertion prints the cause.
std::string text(const EngineResult<Outcome>& r) {
  return r ? outcome_to_json(*r) : "error: " + engine_error_text(r.error());
}

// A failed scan is reported with EXPECT, because gtest's ASSERT macros cannot be used in a
// function that returns a value. The test then goes on with an empty list.
std::vector<client::ScannedFile> scan(const Computer& c) {
  auto list = scan_line(c.context, std::nullopt);
  EXPECT_TRUE(list) << engine_error_text(list.error());
  return list ? *list : std::vector<client::ScannedFile>{};
}

// `n` minimap files of one content, their long names all as long, so that
// each takes as many bytes in a version's reply and few fill it.
std::vector<client::ScannedFile> minimap_files(std::size_t n) {
  const std::string content = "tile", sha = client::sha256_hex(content);
  // Longer than a folder could name, which nothing on the way checks.
  const std::string stem = "minimap/" + std::string(1000, 'm') + "_";
  std::vector<client::ScannedFile> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char number[32];
    // Six padded digits keep the paths equally long: 8 + 1000 + 1 + 10 = 1019 bytes for each index
    // below 1,000,000.
    std::snprintf(number, sizeof number, "%06zu.png", i);
    // The bytes travel in the source, so no file has to exist on disk. With one digest for the
    // whole list, thousands of entries need only one content on the server.
    out.push_back({client::Entry{client::Category::Minimap, stem + number, content.size(), sha,
                                 1'700'000'000, std::nullopt},
                   client::BytesSource{content}});
  }
  return out;
}

}  // namespace

class SaveVersion : public SyncWorld {
 protected:
  void SetUp() override {
    SyncWorld::SetUp();
    a = computer("pc-a");
    a->context.activity = [this](const Activity& x) {
      activity.push_back(json::write(activity_to_json(x)));
    };
    // Reading the log also empties it, so requests made while setting up do not count in a test's
    // exact expectations.
    requests();
  }
  std::unique_ptr<Computer> a;
  std::vector<std::string> activity;
};

TEST_F(SaveVersion, EachMissingContentUploadedOnce) {
  a->client.write("minimap/Minimap_Color_1.png", "same");
  a->client.write("minimap/Minimap_Color_2.png", "same");
  a->client.write("minimap/Minimap_Color_3.png", "other!");
  auto saved = save_version(a->context, scan(*a), nullptr, true, "change", std::nullopt);
  ASSERT_TRUE(saved) << text(saved);
  EXPECT_EQ(saved->kind, K::Saved);
  EXPECT_TRUE(saved->first);

  const auto log = server.requests();
  const std::string same = client::sha256_hex("same"), other = client::sha256_hex("other!");
  // One question, two uploads and one post. The question repeats the digest of the two equal
  // files, but that content is uploaded once, so progress counts contents: 2 in total, with 4 and
  // then 4 + 6 = 10 bytes.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].body, R"({"sha256":[")" + same + R"(",")" + same + R"(",")" + other + R"("]})");
  EXPECT_EQ(log[1].path, "/api/v1/blobs/" + same);
  EXPECT_EQ(log[2].path, "/api/v1/blobs/" + other);
  EXPECT_EQ(activity,
            (std::vector<std::string>{R"({"what":"files","done":1,"total":2,"bytes":4})",
                                      R"({"what":"files","done":2,"total":2,"bytes":10})"}));

  // Every content known to the server: nothing read or uploaded, still posted.
  activity.clear();
  server.clear_requests();
  // A rename gives a new file list without any new content, so a version is due but no upload.
  std::filesystem::rename(a->client.path("minimap/Minimap_Color_3.png"),
                          a->client.path("minimap/Minimap_Color_4.png"));
  const auto synced = read_synced(a->context);
  auto moved = save_version(a->context, scan(*a), synced ? &*synced : nullptr, false, "change",
                            std::nullopt);
  ASSERT_TRUE(moved) << text(moved);
  EXPECT_EQ(moved->kind, K::Saved);
  EXPECT_FALSE(moved->first);
  EXPECT_EQ(requests(), (std::vector<std::string>{"POST /api/v1/blobs/missing",
                                                  "POST /api/v1/lines/live/versions"}));
  EXPECT_TRUE(activity.empty());

  // The same files again: the server keeps its version, which is adopted.
  std::filesystem::remove(a->channel_file("synced.json"));
  // With synced.json gone and no synced state passed, the save knows nothing of the earlier
  // version. The server's answer alone must lead to `adopted`, and synced.json must be written
  // again.
  auto again = save_version(a->context, scan(*a), nullptr, false, "change", std::nullopt);
  EXPECT_EQ(text(again),
            R"({"outcome":"adopted","version":)" + std::to_string(moved->version) + "}");
  EXPECT_EQ(read_synced(a->context)->version, std::to_string(moved->version));
}

TEST_F(SaveVersion, ReasonRule) {
  a->client.write("minimap/Minimap_Color_1.png", "map");
  // The fourth argument is true, as in the first test where `first` came back true. With the
  // reason "restore" the outcome must say false all the same.
  auto restored = save_version(a->context, scan(*a), nullptr, true, "restore", 3);
  ASSERT_TRUE(restored) << text(restored);
  EXPECT_FALSE(restored->first);
  auto latest = *api::get_latest_version(*a->context.api, profile, client::Channel::Live);
  EXPECT_EQ(latest->reason, "restore");
  EXPECT_EQ(latest->restored_from, 3);

  a->client.write("minimap/Minimap_Color_1.png", "map 2");
  auto changed = save_version(a->context, scan(*a), nullptr, false, "change", std::nullopt);
  ASSERT_TRUE(changed);
  EXPECT_EQ((*api::get_latest_version(*a->context.api, profile, client::Channel::Live))->reason,
            "change");
}

TEST_F(SaveVersion, FileRewrittenAfterTheScanIsNotStored) {
  a->client.write("minimap/Minimap_Color_1.png", "before");
  auto list = scan(*a);
  // Both contents are six bytes long, so the size cannot give the change away; the list still
  // carries the digest of "before". The save stops after asking for missing contents, with no
  // upload, no version and no synced.json.
  a->client.write("minimap/Minimap_Color_1.png", "after!");
  requests();
  auto failed = save_version(a->context, list, nullptr, true, "change", std::nullopt);
  EXPECT_EQ(text(failed), "error: minimap/Minimap_Color_1.png mudou durante o envio");
  EXPECT_EQ(requests(), std::vector<std::string>{"POST /api/v1/blobs/missing"});
  EXPECT_EQ(a->state_file("synced.json"), "(absent)");
}

TEST_F(SaveVersion, AContentNotOnThisComputerCannotBeUploaded) {
  // The size and digest do match "{}", so the entry itself is sound. Only its source has no bytes,
  // which matters once the server lacks the content and an upload is needed.
  client::ScannedFile cloud_only{
      client::Entry{client::Category::Characters, "characterdata/1/c.json", 2,
                    client::sha256_hex("{}"), 0, std::nullopt},
      client::MissingSource{}};
  auto failed = save_version(a->context, {cloud_only}, nullptr, true, "change", std::nullopt);
  EXPECT_EQ(text(failed), "error: o arquivo não está neste computador");
}

TEST_F(SaveVersion, AFileListNoReplyCouldCarryIsRefusedBeforeAnythingIsSent) {
  const auto all = minimap_files(12'000);
  std::vector<client::Entry> entries;
  for (const auto& f : all) entries.push_back(f.entry);
  // Without a synced state there is no change list beside the files.
  const std::size_t fit = api::version_files_within_reply(entries, {});
  // These bounds keep the cases below meaningful: 12,000 files must lie well over the limit, and
  // `fit` + 1 must still be within the list.
  ASSERT_GT(fit, 8'000u);
  ASSERT_LT(fit, 10'000u);
  // A change list takes its room in the reply too: here about a third of it.
  std::vector<changes::Change> long_changes;
  // About 3 MB of names. If `fit` were 9,000, the limit beside these changes would have to lie
  // between 4,500 and 6,750.
  for (int i = 0; i < 3'000; ++i)
    long_changes.push_back({changes::Change::CharacterAdded{std::string(1'000, 'c')}});
  const std::size_t fit_beside = api::version_files_within_reply(entries, long_changes);
  EXPECT_GT(fit_beside, fit / 2);
  EXPECT_LT(fit_beside, fit * 3 / 4);
  const std::vector<client::ScannedFile> first(all.begin(), all.begin() + 3);
  auto kept = save_version(a->context, first, nullptr, true, "change", std::nullopt);
  ASSERT_TRUE(kept) << text(kept);
  const std::string latest = "lines/live/latest?profile=" + std::to_string(profile);

  struct Case {
    std::size_t files;
    bool saved;
  };
  // Refusals first, so the line they leave is the three-file one.
  const Case cases[] = {{fit + 1, false}, {all.size(), false}, {fit - 1, true}, {fit, true}};
  // Files in the version the server last accepted. It stays 3 through both refusals, then becomes
  // `fit` - 1 and `fit`.
  std::size_t on_line = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " files");
    requests();
    const std::vector<client::ScannedFile> list(all.begin(), all.begin() + c.files);
    // Passing no synced state keeps the change list empty, so the limit that applies is `fit` and
    // not `fit_beside`.
    auto result = save_version(a->context, list, nullptr, false, "change", std::nullopt);
    if (c.saved) {
      ASSERT_TRUE(result) << text(result);
      on_line = c.files;
    } else {
      // Refused with both numbers, before any request.
      ASSERT_FALSE(result);
      // A CoreError shows that the refusal was made on this computer; an error from the server
      // would be an ApiError.
      const auto* e = std::get_if<client::CoreError>(&result.error());
      ASSERT_TRUE(e);
      EXPECT_EQ(e->kind, client::CoreError::Kind::TooManyFiles);
      EXPECT_EQ(e->files, c.files);
      EXPECT_EQ(e->fit, fit);
      EXPECT_EQ(e->text(), "a versão teria " + std::to_string(c.files) +
                               " arquivos, e cabem no máximo " + std::to_string(fit) + " em uma");
      EXPECT_TRUE(requests().empty());
    }
    // The line reads back here as on any computer, the version at the limit
    // from a reply no further below it than the record's other members need.
    auto raw = api::get_json(*a->context.api, latest);
    ASSERT_TRUE(raw);
    const std::size_t bytes = json::write(*raw).size();
    EXPECT_LE(bytes, api::kJsonCap);
    // The cap check alone would also pass with a limit that is far too strict. This lower bound
    // fails if the largest accepted list leaves more than 66 KiB of the reply unused.
    if (c.saved && c.files == fit) {
      EXPECT_GT(bytes, api::kJsonCap - 66 * 1024);
    }
    auto v = api::read_record<api::Version>(*raw);
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(v->file_list.size(), on_line);
  }
}

TEST_F(SaveVersion, ReplyWithoutVersionIdRecordsNothing) {
  a->client.write("minimap/Minimap_Color_1.png", "map");
  // The id is absent, a string, or null. Each reply has status 200, so only decoding can tell that
  // the save has no version to record; writing synced.json anyway would leave a state that names
  // no version.
  for (std::string body : {R"({"created":true})", R"({"version":"12","created":true})",
                           R"({"version":null,"created":true})"}) {
    server.script("POST", "/api/v1/lines/live/versions", api::test_support::reply(200, body));
    auto failed = save_version(a->context, scan(*a), nullptr, true, "change", std::nullopt);
    ASSERT_FALSE(failed) << body;
    const auto* e = std::get_if<api::ApiError>(&failed.error());
    ASSERT_TRUE(e) << body;
    EXPECT_EQ(e->kind, api::ApiError::Kind::Decode) << body;
    EXPECT_EQ(a->state_file("synced.json"), "(absent)") << body;
  }
}

// The change list needs the old options file as its base, and options.json serves only while it is
// the file that was synced. Here it is replaced by one with F3 and 1, so a list built from it
// would mention F3 or a change from 1.
TEST_F(SaveVersion, ChangeListOnlyAgainstTheSyncedOptionsFile) {
  a->client.options(options_file("F1", "7"));
  ASSERT_TRUE(sync_line(a->context));
  a->client.options(options_file("F1", "8"));
  // options.json now holds something other than the synced file.
  ASSERT_TRUE(
      platform::write_file_atomic(a->channel_file("options.json"), options_file("F3", "1")));
  const auto synced = read_synced(a->context);
  auto saved = save_version(a->context, scan(*a), synced ? &*synced : nullptr, false, "change",
                            std::nullopt);
  ASSERT_TRUE(saved) << text(saved);
  const std::string changes = changes::change_list_text(saved->changes);
  EXPECT_EQ(changes.find("F3"), std::string::npos) << changes;
  EXPECT_EQ(changes.find("\"from\":1"), std::string::npos) << changes;
}
