#include "core/engine/bring.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/engine/state_folder.hpp"
#include "core/engine/sync_run.hpp"
#include "core/engine/undo.hpp"
#include "core/engine/undo_entries.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "platform/file_layer.hpp"
#include "tests/core/engine/bring_world.hpp"
#include "tests/core/engine/fault_child.hpp"

using namespace orvel;
using namespace orvel::engine;
using namespace orvel::engine_test;
using client::Category;
using client::Entry;

namespace {

Entry entry(Category c, std::string path, std::string sha,
            std::optional<std::string> compare = std::nullopt) {
  return Entry{c, std::move(path), 1, std::move(sha), 0, std::move(compare)};
}

client::ScannedFile local(Entry e) {
  return client::ScannedFile{std::move(e), client::MissingSource{}};
}

std::vector<std::string> paths_of(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.path);
  return out;
}

std::string digest(char c) { return std::string(64, c); }

}  // namespace

TEST(PlanFiles, WritesWhatDiffersDeletesWhatTheVersionLacksAndNeverScreenshots) {
  const Category all[] = {Category::Options, Category::Characters, Category::Minimap,
                          Category::Screenshots};
  std::vector<Entry> targets = {
      entry(Category::Options, "conf/clientoptions.json", digest('1'), "same"),
      entry(Category::Characters, "characterdata/1/a.json", digest('2')),
      entry(Category::Characters, "characterdata/1/b.json", digest('3')),
      entry(Category::Minimap, "minimap/new.png", digest('4')),
      entry(Category::Screenshots, "screenshots/s.png", digest('5')),
  };
  std::vector<client::ScannedFile> here = {
      // Other bytes, same normalised digest: only ignored keys differ.
      local(entry(Category::Options, "conf/clientoptions.json", digest('9'), "same")),
      local(entry(Category::Characters, "characterdata/1/a.json", digest('2'))),
      local(entry(Category::Characters, "characterdata/1/b.json", digest('8'))),
      local(entry(Category::Minimap, "minimap/old.png", digest('7'))),
      local(entry(Category::Screenshots, "screenshots/mine.png", digest('6'))),
  };
  auto plan = plan_files(targets, all, here);
  EXPECT_EQ(
      paths_of(plan.writes),
      (std::vector<std::string>{"characterdata/1/b.json", "minimap/new.png", "screenshots/s.png"}));
  EXPECT_EQ(plan.deletes, (std::vector<std::string>{"minimap/old.png"}));

  // A version with no files: every local settings file goes, no screenshot.
  auto empty = plan_files({}, all, here);
  EXPECT_TRUE(empty.writes.empty());
  EXPECT_EQ(empty.deletes,
            (std::vector<std::string>{"conf/clientoptions.json", "characterdata/1/a.json",
                                      "characterdata/1/b.json", "minimap/old.png"}));

  // Categories not chosen are neither written nor deleted; a target of an
  // unchosen category still keeps its local file from being deleted.
  const Category maps[] = {Category::Minimap};
  std::vector<client::ScannedFile> map_here = {
      local(entry(Category::Minimap, "minimap/new.png", digest('0'))),
      local(entry(Category::Minimap, "minimap/old.png", digest('7')))};
  auto only_maps = plan_files(targets, maps, map_here);
  EXPECT_EQ(paths_of(only_maps.writes), (std::vector<std::string>{"minimap/new.png"}));
  EXPECT_EQ(only_maps.deletes, (std::vector<std::string>{"minimap/old.png"}));
  EXPECT_TRUE(plan_files(targets, {}, here).writes.empty());
}

namespace {

const std::string kLocalOptions = options_text(
    R"({"hotkeyOptions": {"set": "mine"}, "gameOptions": {"fov": 1},
        "clientWindowOptions": {"w": 800}, "deviceCookieOptions": {"c": "here"}})");
const std::string kCloudOptions = options_text(
    R"({"hotkeyOptions": {"set": "cloud"}, "gameOptions": {"fov": 2},
        "clientWindowOptions": {"w": 1920}, "news": 3})");

const Files kBefore = {
    {"conf/clientoptions.json", kLocalOptions}, {"characterdata/1/a.json", "old a"},
    {"minimap/kept.png", "same map"},           {"minimap/gone.png", "only here"},
    {"screenshots/mine.png", "my shot"},
};
const Files kVersion = {
    {"conf/clientoptions.json", kCloudOptions},
    {"characterdata/1/a.json", "new a"},
    {"characterdata/2/b.json", "created b"},
    {"minimap/kept.png", "same map"},
};

std::size_t blob_gets(const devserver::Server& server, const std::string& content) {
  std::size_t n = 0;
  for (const auto& r : server.requests())
    if (r.method == "GET" && r.path == "/api/v1/blobs/" + client::sha256_hex(content)) ++n;
  return n;
}

void reset(Pc& pc, const Files& files) {
  for (const auto* dir : {&pc.client.dir(), &pc.state.dir()}) {
    std::filesystem::remove_all(*dir);
    std::filesystem::create_directories(*dir);
  }
  pc.write(files);
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

class Bring : public BringWorld {};

TEST_F(Bring, BringsTheChosenFilesMergesOptionsAndUndoPutsTheFolderBack) {
  auto b = computer("b");
  b->write(kBefore);
  auto version = post_files(kVersion);
  server.clear_requests();

  auto journal = bring_version(b->context(), version, false);
  ASSERT_TRUE(journal) << engine_error_text(journal.error());
  EXPECT_EQ(journal->created, (std::vector<std::string>{"characterdata/2/b.json"}));
  EXPECT_EQ(journal->replaced,
            (std::vector<std::string>{"characterdata/1/a.json", "conf/clientoptions.json"}));
  EXPECT_EQ(journal->deleted, (std::vector<std::string>{"minimap/gone.png"}));

  auto now = engine_test::files_below(b->client.dir());
  EXPECT_EQ(now["characterdata/1/a.json"], "new a");
  EXPECT_EQ(now["characterdata/2/b.json"], "created b");
  EXPECT_EQ(now.count("minimap/gone.png"), 0u);
  EXPECT_EQ(now["screenshots/mine.png"], "my shot");
  // The version's hotkeys and options, this computer's window and cookie.
  EXPECT_EQ(
      now["conf/clientoptions.json"],
      options_text(R"({"clientWindowOptions": {"w": 800}, "deviceCookieOptions": {"c": "here"},
                             "gameOptions": {"fov": 2}, "hotkeyOptions": {"set": "cloud"}, "news": 3})"));

  // synced.json names the version; options.json is the version's own file,
  // from the one verified download.
  auto synced = read_synced(b->context());
  ASSERT_TRUE(synced);
  EXPECT_EQ(synced->version, std::to_string(version.id));
  EXPECT_EQ(synced->files.size(), kVersion.size());
  EXPECT_EQ(read_text(channel_dir(b->context()) / "options.json"), kCloudOptions);
  EXPECT_EQ(blob_gets(server, kCloudOptions), 1u);
  EXPECT_EQ(blob_gets(server, "same map"), 0u);

  auto entries = list_undo_entries(undo_folder_of(channel_dir(b->context())));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(entries[0] / "incoming"));

  auto undone = undo_last(b->context());
  ASSERT_TRUE(undone) << undone.error().text();
  EXPECT_TRUE(*undone);
  EXPECT_EQ(engine_test::files_below(b->client.dir()), kBefore);
  EXPECT_FALSE(*undo_last(b->context()));
}

TEST_F(Bring, AStepThatChangesNothingKeepsNoEntryButStillRecordsTheVersion) {
  auto b = computer("b");
  b->write(kBefore);
  b->parts = {};
  auto version = post_files(kVersion);
  auto journal = bring_version(b->context(), version, true);
  ASSERT_TRUE(journal) << engine_error_text(journal.error());
  EXPECT_TRUE(journal->created.empty() && journal->replaced.empty() && journal->deleted.empty());
  EXPECT_EQ(engine_test::files_below(b->client.dir()), kBefore);
  EXPECT_TRUE(list_undo_entries(undo_folder_of(channel_dir(b->context()))).empty());
  EXPECT_EQ(read_synced(b->context())->version, std::to_string(version.id));

  // with_shots without the screenshots part asks for no screenshot list.
  for (const auto& r : server.requests()) EXPECT_EQ(r.path.find("/shots"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(channel_dir(b->context()) / "shots.json"));
}

// A path of no category is left out, so nothing can land outside the
// client's settings folders; a file of a category whose digest has another
// form cannot be verified, and stops the step before anything is written.
TEST_F(Bring, HostilePathsAreLeftOutAndAnUnverifiableDigestWritesNothing) {
  auto b = computer("b");
  auto good = post_files(kVersion);
  reset(*b, kBefore);
  ASSERT_TRUE(bring_version(b->context(), good, false));
  const Files brought = engine_test::files_below(b->client.dir());
  const std::string upper = [] {
    std::string s = client::sha256_hex("new a");
    for (auto& c : s) c = static_cast<char>(std::toupper(c));
    return s;
  }();
  struct Case {
    std::string path, sha256, says;  // says nothing: left out
  };
  const std::string ok_sha = client::sha256_hex("x");
  const std::vector<Case> cases = {
      {"../escaped", ok_sha, ""},
      {"/etc/x", ok_sha, ""},
      {"conf/../../escaped", ok_sha, ""},
      {"characterdata/1/../../../escaped", ok_sha, ""},
      {"minimap/a\\b", ok_sha, ""},
      {std::string("minimap/a\0b", 11), ok_sha, ""},
      {"../escaped", "not a digest", ""},
      {"characterdata/1/a.json", upper,
       "characterdata/1/a.json: o conteúdo não confere com o backup"},
  };
  for (const auto& c : cases) {
    reset(*b, kBefore);
    json::Value files = json::Value::array();
    for (const auto& f : good.file_list)
      files.push_back({{"path", f.path}, {"sha256", f.sha256}, {"size", f.size}});
    files.push_back({{"path", c.path}, {"sha256", c.sha256}, {"size", 1}});
    json::Value v = {{"id", 9},         {"created_at", 1},   {"reason", "change"},
                     {"files", 5},      {"size", 5},         {"changes", json::Value::array()},
                     {"pinned", false}, {"file_list", files}};
    devserver::Scripted reply;
    reply.body = json::write(v);
    server.script("GET", "/api/v1/versions/9", reply);
    auto version = api::get_version_at(*b->api, "versions/9");
    ASSERT_TRUE(version) << version.error().text();
    auto r = bring_version(b->context(), *version, false);
    EXPECT_FALSE(std::filesystem::exists(b->client.dir().parent_path() / "escaped"));
    if (c.says.empty()) {
      ASSERT_TRUE(r) << json::quote(c.path) << ": " << engine_error_text(r.error());
      EXPECT_EQ(engine_test::files_below(b->client.dir()), brought) << json::quote(c.path);
      continue;
    }
    ASSERT_FALSE(r) << json::quote(c.path);
    EXPECT_EQ(engine_error_text(r.error()), c.says);
    EXPECT_EQ(engine_test::files_below(b->client.dir()), kBefore);
    EXPECT_TRUE(list_undo_entries(undo_folder_of(channel_dir(b->context()))).empty());
  }
}

TEST_F(Bring, EveryDownloadIsCheckedAgainstItsDigest) {
  auto b = computer("b");
  b->write(kBefore);
  auto version = post_files(kVersion);
  struct Case {
    std::string content;
    bool gzip;
    std::string says;
  };
  // A download that is not the content its digest names fails the step as
  // the check of its path, whatever became of it on the way: never as a
  // lost connection.
  const std::string other = "characterdata/1/a.json: o conteúdo não confere com o backup";
  const std::vector<Case> cases = {
      {"not new a", false, other},
      // Over the download cap: refused as sent, cut off when inflated.
      // A failed download says what failed, as the server's client puts it.
      {std::string(70 * 1024 * 1024 + 1, 'z'), false, "rede: "},
      {std::string(70 * 1024 * 1024 + 1, 'z'), true, other},
  };
  for (const auto& c : cases) {
    devserver::Scripted s;
    s.body = c.content;
    s.gzip = c.gzip;
    server.script("GET", "/api/v1/blobs/" + client::sha256_hex("new a"), s);
    auto r = bring_version(b->context(), version, false);
    ASSERT_FALSE(r);
    EXPECT_TRUE(engine_error_text(r.error()).starts_with(c.says)) << engine_error_text(r.error());
    EXPECT_EQ(engine_test::files_below(b->client.dir()), kBefore);
    EXPECT_TRUE(list_undo_entries(undo_folder_of(channel_dir(b->context()))).empty());
    EXPECT_FALSE(read_synced(b->context()));
  }
}

namespace {

// Each client file holds its bytes from before or after the step (absent
// counting as a value), and no temporary is listed by a scan.
void expect_old_or_new(const Files& now, const Files& before, const Files& after,
                       const std::filesystem::path& client_dir, std::uint64_t at) {
  std::set<std::string> paths;
  for (const auto* m : {&now, &before, &after})
    for (const auto& [p, bytes] : *m)
      if (!client::is_temp_file_name(std::filesystem::path(p).filename().string())) paths.insert(p);
  auto value = [](const Files& m, const std::string& p) {
    auto it = m.find(p);
    return it == m.end() ? std::optional<std::string>() : std::optional(it->second);
  };
  for (const auto& p : paths) {
    auto v = value(now, p);
    EXPECT_TRUE(v == value(before, p) || v == value(after, p)) << p << " at call " << at;
  }
  for (auto c : client::kAllCategories)
    for (const auto& f : client::list_client_files(client_dir, c))
      EXPECT_FALSE(client::is_temp_file_name(f.full(client_dir).filename().string())) << f.path;
}

}  // namespace

// A bring of a small version with a step of every kind: staged downloads,
// copies, the journal, replaced, created and deleted files, synced state.
class BringFaults : public BringWorld {
 protected:
  void SetUp() override {
    BringWorld::SetUp();
    b = computer("b");
    version = post_files(kVersion);
    reset(*b, kBefore);
    calls = engine_test::count_calls(step());
    after = engine_test::files_below(b->client.dir());
    ASSERT_NE(after, kBefore);
    ASSERT_GT(calls, 10u);
  }

  std::function<void()> step() {
    return [this] { (void)bring_version(b->context(), version, false); };
  }

  // After recovery (run by undo) and one undo, the folder is what it was.
  void recover_and_check(std::uint64_t at) {
    auto undone = undo_last(b->context());
    ASSERT_TRUE(undone) << at << ": " << undone.error().text();
    EXPECT_EQ(engine_test::files_below(b->client.dir()), kBefore) << "call " << at;
    EXPECT_FALSE(*undo_last(b->context())) << at;
  }

  std::unique_ptr<Pc> b;
  api::Version version;
  std::uint64_t calls = 0;
  Files after;
};

TEST_F(BringFaults, EveryFileSystemStepCanFailAndTheFolderComesBack) {
  for (std::uint64_t at = 1; at <= calls; ++at) {
    reset(*b, kBefore);
    // A full disk and an I/O error take turns through the steps.
    platform::set_fault_plan({.at = at, .error = at % 2 ? ENOSPC : EIO, .crash = false});
    auto r = bring_version(b->context(), version, false);
    platform::clear_fault_plan();
    auto now = engine_test::files_below(b->client.dir());
    // A bring that fails before it is complete leaves the folder as it was;
    // one that fails after (recording the synced state) leaves it brought,
    // and undoable.
    bool undoable = false;
    for (const auto& e : list_undo_entries(undo_folder_of(channel_dir(b->context()))))
      undoable = undoable || std::filesystem::exists(e / "journal.json");
    if (!r) {
      EXPECT_EQ(now, undoable ? after : kBefore) << "call " << at;
    }
    expect_old_or_new(now, kBefore, after, b->client.dir(), at);
    recover_and_check(at);
  }
}

// The client may start at any moment from the first download to the first
// client write. The step then changed nothing, so nothing of it may be
// undone later over what the game wrote since.
TEST_F(BringFaults, AClientStartedBeforeTheFirstClientWriteLeavesNothingToUndo) {
  int stopped = 0;
  for (std::uint64_t at = 1; at <= calls; ++at) {
    reset(*b, kBefore);
    b->probe = [at] { return platform::file_layer_calls() >= at; };
    platform::clear_fault_plan();
    auto r = bring_version(b->context(), version, false);
    b->probe = nullptr;
    if (r) break;  // the client came after the first write
    ++stopped;
    EXPECT_EQ(engine_error_text(r.error()), "o cliente do Orvel está aberto") << at;
    EXPECT_EQ(engine_test::files_below(b->client.dir()), kBefore) << at;
    EXPECT_FALSE(read_synced(b->context())) << at;

    // The game writes a file of the plan's created list and changes one of
    // its replaced list; the next undo must leave both alone.
    Files game = kBefore;
    game["characterdata/2/b.json"] = "the game's b";
    game["characterdata/1/a.json"] = "the game's a";
    b->write(game);
    auto undone = undo_last(b->context());
    ASSERT_TRUE(undone) << at << ": " << undone.error().text();
    EXPECT_FALSE(*undone) << at;
    EXPECT_EQ(engine_test::files_below(b->client.dir()), game) << at;
  }
  // Every point up to the journal, at least: downloads, staging, copies.
  EXPECT_GT(stopped, 10);
}

TEST_F(BringFaults, ACrashAtEveryFileSystemStepLeavesOldOrNewAndRecovers) {
  for (std::uint64_t at = 1; at <= calls; ++at) {
    reset(*b, kBefore);
    ASSERT_EQ(engine_test::run_crashing_at(at, step()), platform::kCrashExitCode) << at;
    expect_old_or_new(engine_test::files_below(b->client.dir()), kBefore, after, b->client.dir(),
                      at);
    recover_and_check(at);
  }
}

TEST_F(BringFaults, AnUndoCanFailOrCrashAtEveryStepAndTheNextUndoFinishesIt) {
  auto undo = [this] { (void)undo_last(b->context()); };
  reset(*b, kBefore);
  step()();
  const auto undo_calls = engine_test::count_calls(undo);
  ASSERT_EQ(engine_test::files_below(b->client.dir()), kBefore);
  ASSERT_GT(undo_calls, 5u);

  auto finish = [&](std::uint64_t at) {
    // Every file is brought or put back; a second undo completes the first.
    expect_old_or_new(engine_test::files_below(b->client.dir()), kBefore, after, b->client.dir(),
                      at);
    auto again = undo_last(b->context());
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(engine_test::files_below(b->client.dir()), kBefore) << "call " << at;
    EXPECT_FALSE(*undo_last(b->context()));
  };
  int tidy_ups = 0;
  for (std::uint64_t at = 1; at <= undo_calls; ++at) {
    reset(*b, kBefore);
    step()();
    platform::set_fault_plan({.at = at, .error = at % 2 ? EIO : ENOSPC, .crash = false});
    auto r = undo_last(b->context());
    platform::clear_fault_plan();
    // Only removing the folder the bring made (and flushing the one above),
    // the entry's flush once it is marked undone and the removal of the
    // undo's mark after it may fail unseen: a folder left empty is no
    // reason to undo again, nor is an undo done.
    if (r) {
      EXPECT_EQ(engine_test::files_below(b->client.dir()), kBefore) << "call " << at;
      ++tidy_ups;
    }
    finish(at);
  }
  EXPECT_LE(tidy_ups, 4);
  for (std::uint64_t at = 1; at <= undo_calls; ++at) {
    reset(*b, kBefore);
    step()();
    ASSERT_EQ(engine_test::run_crashing_at(at, undo), platform::kCrashExitCode) << at;
    finish(at);
  }
}

// An undo that failed part way is finished by the undo asked next, and that
// is all it does: the step before stays undoable.
TEST_F(BringFaults, AnUndoAskedAgainAfterAFailureFinishesThatUndoOnly) {
  const Files older = {{"characterdata/1/a.json", "older a"}, {"minimap/kept.png", "same map"}};
  const api::Version first = post_files(older);
  auto undo = [this] { (void)undo_last(b->context()); };
  auto two_steps = [&] {
    reset(*b, kBefore);
    ASSERT_TRUE(bring_version(b->context(), first, false));
    ASSERT_TRUE(bring_version(b->context(), version, false));
  };
  two_steps();
  const Files between = [&] {
    undo();
    return engine_test::files_below(b->client.dir());
  }();
  ASSERT_NE(between, kBefore);
  two_steps();
  const auto undo_calls = engine_test::count_calls(undo);
  int failed = 0;
  for (std::uint64_t at = 1; at <= undo_calls; ++at) {
    two_steps();
    platform::set_fault_plan({.at = at, .error = ENOSPC, .crash = false});
    auto r = undo_last(b->context());
    platform::clear_fault_plan();
    if (r) continue;
    ++failed;
    // Every other time the next cycle comes first and finishes it, and says
    // so: an undo that had begun.
    const auto entries = list_undo_entries(undo_folder_of(channel_dir(b->context())));
    if (at % 2 && std::filesystem::exists(entries.back() / "undoing")) {
      b->recovered.clear();
      ASSERT_TRUE(sync_line(b->context())) << "call " << at;
      ASSERT_EQ(b->recovered.size(), 1u) << "call " << at;
      EXPECT_EQ(b->recovered[0].kind, Recovery::Kind::UndoFinished) << "call " << at;
      EXPECT_EQ(engine_test::files_below(b->client.dir()), between) << "call " << at;
    }
    auto again = undo_last(b->context());
    ASSERT_TRUE(again && *again) << "call " << at;
    EXPECT_EQ(engine_test::files_below(b->client.dir()), between) << "call " << at;
    ASSERT_TRUE(*undo_last(b->context())) << "call " << at;
    EXPECT_EQ(engine_test::files_below(b->client.dir()), kBefore) << "call " << at;
    EXPECT_FALSE(*undo_last(b->context())) << "call " << at;
  }
  EXPECT_GT(failed, 5);
}

TEST_F(BringFaults, TheNextSyncRunRollsBackABringThatACrashCutShort) {
  // The latest crash point that still finds journal.json beside incoming/.
  for (std::uint64_t at = calls; at >= 1; --at) {
    reset(*b, kBefore);
    ASSERT_EQ(engine_test::run_crashing_at(at, step()), platform::kCrashExitCode);
    auto entries = list_undo_entries(undo_folder_of(channel_dir(b->context())));
    if (entries.empty() || !std::filesystem::exists(entries[0] / "journal.json") ||
        !std::filesystem::exists(entries[0] / "incoming"))
      continue;
    ASSERT_NE(engine_test::files_below(b->client.dir()), kBefore) << "a client file changed";
    b->running = true;
    auto refused = sync_line(b->context());
    ASSERT_FALSE(refused);
    EXPECT_EQ(engine_error_text(refused.error()), "o cliente do Orvel está aberto");
    b->running = false;
    auto run = sync_line(b->context());
    ASSERT_TRUE(run) << engine_error_text(run.error());
    EXPECT_EQ(engine_test::files_below(b->client.dir()), kBefore);
    // Back to the folder before the bring: both sides differ, so it asks.
    EXPECT_EQ(run->outcome.kind, Outcome::Kind::NeedsChoice);
    EXPECT_TRUE(std::filesystem::exists(entries[0] / "journal.undone.json"));
    return;
  }
  FAIL() << "no crash point left an interrupted bring";
}

// The game saves its options file between a crash and the next start: the
// bring or undo the crash cut short is finished or taken back around it.
TEST_F(BringFaults, ACutBringOrUndoKeepsWhatTheGameWroteBeforeTheNextStart) {
  const std::string options = "conf/clientoptions.json";
  const std::string game = "{\n    \"gameOptions\": {\n        \"fov\": 9\n    }\n}\n";
  auto rest = [&](Files f) {
    f.erase(options);
    return f;
  };
  auto undo = [this] { (void)undo_last(b->context()); };
  reset(*b, kBefore);
  step()();
  const auto undo_calls = engine_test::count_calls(undo);
  int kept = 0;
  auto check = [&](const char* what, std::uint64_t at) {
    b->client.write(options, game);
    auto recovered = recover_channel(b->context());
    ASSERT_TRUE(recovered) << what << " at call " << at << ": " << recovered.error().text();
    Files now = engine_test::files_below(b->client.dir());
    EXPECT_EQ(now[options], game) << what << " at call " << at;
    EXPECT_TRUE(rest(now) == rest(kBefore) || rest(now) == rest(after))
        << what << " at call " << at;
    for (const auto& r : *recovered) kept += r.kept == std::vector<std::string>{options};
  };
  for (std::uint64_t at = 1; at <= calls; ++at) {
    reset(*b, kBefore);
    ASSERT_EQ(engine_test::run_crashing_at(at, step()), platform::kCrashExitCode) << at;
    check("bring", at);
  }
  for (std::uint64_t at = 1; at <= undo_calls; ++at) {
    reset(*b, kBefore);
    step()();
    ASSERT_EQ(engine_test::run_crashing_at(at, undo), platform::kCrashExitCode) << at;
    check("undo", at);
  }
  EXPECT_GT(kept, 5);
}

// A step that can never be finished (a copy or its journal lost) is set
// aside once, said once, and every later run of the line goes on.
TEST_F(BringFaults, ALostCopyOrJournalOfABegunUndoIsSetAsideAndTheLineGoesOn) {
  auto undo = [this] { (void)undo_last(b->context()); };
  reset(*b, kBefore);
  step()();
  const auto undo_calls = engine_test::count_calls(undo);
  struct Loss {
    const char* what;
    void (*lose)(const std::filesystem::path& entry);
    std::vector<std::string> lost;
    bool journal_lost;
  };
  const Loss losses[] = {
      {"a lost copy",
       [](const std::filesystem::path& e) {
         std::filesystem::remove(e / "files" / "conf" / "clientoptions.json");
       },
       {"conf/clientoptions.json"},
       false},
      {"an unreadable journal",
       [](const std::filesystem::path& e) {
         std::ofstream(e / "journal.json", std::ios::trunc) << "{\"root\": ";
       },
       {},
       true},
  };
  for (const auto& loss : losses) {
    bool tried = false;
    for (std::uint64_t at = 1; at <= undo_calls && !tried; ++at) {
      reset(*b, kBefore);
      step()();
      platform::set_fault_plan({.at = at, .error = EIO, .crash = false});
      auto r = undo_last(b->context());
      platform::clear_fault_plan();
      const auto entries = list_undo_entries(undo_folder_of(channel_dir(b->context())));
      if (r || entries.empty() || !std::filesystem::exists(entries.back() / "undoing") ||
          !std::filesystem::exists(entries.back() / "journal.json"))
        continue;
      tried = true;
      loss.lose(entries.back());
      const Files left = engine_test::files_below(b->client.dir());
      b->recovered.clear();
      auto run = recover_channel(b->context());
      ASSERT_TRUE(run) << loss.what << ": " << run.error().text();
      ASSERT_EQ(b->recovered.size(), 1u) << loss.what;
      EXPECT_EQ(b->recovered[0].lost, loss.lost) << loss.what;
      EXPECT_EQ(b->recovered[0].journal_lost, loss.journal_lost) << loss.what;
      EXPECT_TRUE(std::filesystem::exists(entries.back() / "journal.aside.json")) << loss.what;
      const Files now = engine_test::files_below(b->client.dir());
      if (loss.journal_lost) {
        EXPECT_EQ(now, left);
      } else {
        Files rest = now, before = kBefore;
        rest.erase("conf/clientoptions.json");
        before.erase("conf/clientoptions.json");
        EXPECT_EQ(rest, before) << loss.what;
      }
      // Never tried again, and the line brings and undoes as ever.
      ASSERT_TRUE(sync_line(b->context())) << loss.what;
      EXPECT_EQ(b->recovered.size(), 1u) << loss.what;
      ASSERT_TRUE(bring_version(b->context(), version, false)) << loss.what;
      auto undone = undo_last(b->context());
      ASSERT_TRUE(undone && *undone) << loss.what;
    }
    EXPECT_TRUE(tried) << loss.what;
  }
}

TEST_F(Bring, CloudScreenshotsComeOnlyWhenChosenAndAreMarkedAsStored) {
  ASSERT_TRUE(server.set_shots_limit("ana", 1 << 20));
  // The server keeps only what starts as a PNG does.
  const std::string png = "\x89PNG\r\n\x1a\n";
  const std::string one = png + "shot one", two = png + "shot two";
  std::vector<Entry> shots;
  for (const auto& [path, bytes] :
       Files{{"screenshots/one.png", one}, {"screenshots/two.png", two}}) {
    ASSERT_TRUE(api::put_shot_blob(*first_api, client::sha256_hex(bytes), bytes));
    shots.push_back(Entry{Category::Screenshots, path, bytes.size(), client::sha256_hex(bytes), 5,
                          std::nullopt});
  }
  ASSERT_TRUE(api::post_line_shots(*first_api, client::Channel::Live, shots, {}));
  auto version = post_files(kVersion);

  auto b = computer("b");
  b->write({{"screenshots/one.png", one}});
  b->parts.insert(changes::Part::Screenshots);
  server.clear_requests();
  auto journal = bring_version(b->context(), version, true);
  ASSERT_TRUE(journal) << engine_error_text(journal.error());
  EXPECT_EQ(b->client.read("screenshots/two.png"), two);
  // The one already here is not fetched, yet counts as stored.
  EXPECT_EQ(blob_gets(server, one), 0u);
  EXPECT_EQ(blob_gets(server, two), 1u);
  auto states = json::parse(read_text(channel_dir(b->context()) / "shots.json"));
  ASSERT_TRUE(states);
  ASSERT_EQ(states->size(), 2u);
  for (const auto& shot : shots) {
    const auto& s = (*states)[shot.path];
    EXPECT_EQ(s["sha256"], shot.sha256);
    EXPECT_EQ(s["up"], true);
    EXPECT_EQ(s["size"], 0);
  }

  // A list that names anything but a screenshot is refused whole.
  devserver::Scripted hostile;
  hostile.body = R"({"shots": [{"path": "minimap/x.png", "sha256": ")" + client::sha256_hex("x") +
                 R"(", "size": 1}]})";
  server.script("GET", "/api/v1/lines/live/shots", hostile);
  auto before = engine_test::files_below(b->client.dir());
  auto refused = bring_version(b->context(), version, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(engine_error_text(refused.error()), "minimap/x.png: caminho fora da pasta do cliente");
  EXPECT_EQ(engine_test::files_below(b->client.dir()), before);
}

namespace {

// Every folder below `dir` (relative paths).
std::set<std::string> folders_below(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_directory()) out.insert(std::filesystem::relative(e.path(), dir).generic_string());
  return out;
}

}  // namespace

// The journal names the folders the step made; undo, and the roll-back of
// a bring that failed part way, take away those and no other: the player's
// own empty character folder stays, whatever the step wrote into it.
TEST_F(Bring, UndoAndARollBackRemoveOnlyTheFoldersTheBringMade) {
  auto b = computer("b");
  const Files version_files = {
      {"characterdata/202/a.json", "into the player's empty folder"},
      {"characterdata/203/b.json", "into a new one"},
      {"minimap/new.png", "into a new category folder"},
  };
  auto version = post_files(version_files);
  const std::set<std::string> before = {"characterdata", "characterdata/202"};
  auto start = [&] {
    reset(*b, {});
    b->client.mkdir("characterdata/202");
    ASSERT_EQ(folders_below(b->client.dir()), before);
  };

  start();
  auto journal = bring_version(b->context(), version, false);
  ASSERT_TRUE(journal) << engine_error_text(journal.error());
  EXPECT_EQ(journal->made_folders, (std::vector<std::string>{"characterdata/203", "minimap"}));
  auto entries = list_undo_entries(undo_folder_of(channel_dir(b->context())));
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(*undo_last(b->context()));
  EXPECT_TRUE(engine_test::files_below(b->client.dir()).empty());
  EXPECT_EQ(folders_below(b->client.dir()), before);

  // A journal written before it named its folders: nothing shows which
  // folders the step made, so none is removed.
  start();
  ASSERT_TRUE(bring_version(b->context(), version, false));
  entries = list_undo_entries(undo_folder_of(channel_dir(b->context())));
  ASSERT_EQ(entries.size(), 1u);
  auto old = read_journal(entries[0]);
  ASSERT_TRUE(old);
  old->made_folders.clear();
  ASSERT_TRUE(write_journal(entries[0], *old));
  ASSERT_EQ(read_text(entries[0] / "journal.json").find("made_folders"), std::string::npos);
  ASSERT_TRUE(*undo_last(b->context()));
  EXPECT_TRUE(engine_test::files_below(b->client.dir()).empty());
  EXPECT_EQ(folders_below(b->client.dir()),
            (std::set<std::string>{"characterdata", "characterdata/202", "characterdata/203",
                                   "minimap"}));

  // The last write fails (a folder stands where the file goes): the folder
  // is put back at once, the player's folder with it.
  start();
  b->client.mkdir("minimap/new.png");
  auto failed = bring_version(b->context(), version, false);
  ASSERT_FALSE(failed);
  EXPECT_NE(engine_error_text(failed.error()).find("minimap/new.png"), std::string::npos)
      << engine_error_text(failed.error());
  EXPECT_TRUE(engine_test::files_below(b->client.dir()).empty());
  EXPECT_EQ(
      folders_below(b->client.dir()),
      (std::set<std::string>{"characterdata", "characterdata/202", "minimap", "minimap/new.png"}));
}

// Removing a folder the step emptied is a tidy-up: one that cannot go (here
// a character folder that is a link to the player's folder elsewhere, which
// rmdir refuses with ENOTDIR) stays, and the bring stands.
TEST_F(Bring, AFolderThatCannotBeRemovedIsLeftAndTheBringStands) {
  auto b = computer("b");
  auto version = post_files({{"characterdata/2/b.json", "b"}});
  fixtures::ScratchDir elsewhere("elsewhere");
  std::filesystem::create_directories(elsewhere.dir() / "1");
  std::ofstream(elsewhere.dir() / "1" / "a.json") << "a";
  b->client.mkdir("characterdata");
  b->client.link("characterdata/1", elsewhere.dir() / "1");

  auto journal = bring_version(b->context(), version, false);
  ASSERT_TRUE(journal) << engine_error_text(journal.error());
  EXPECT_EQ(journal->deleted, (std::vector<std::string>{"characterdata/1/a.json"}));
  EXPECT_EQ(engine_test::files_below(b->client.dir()), (Files{{"characterdata/2/b.json", "b"}}));
  EXPECT_TRUE(std::filesystem::is_symlink(b->client.path("characterdata/1")));
  EXPECT_EQ(read_synced(b->context())->version, std::to_string(version.id));

  ASSERT_TRUE(*undo_last(b->context()));
  EXPECT_EQ(read_text(elsewhere.dir() / "1" / "a.json"), "a");
  EXPECT_FALSE(std::filesystem::exists(b->client.path("characterdata/2")));
}
