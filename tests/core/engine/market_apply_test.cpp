#include "core/engine/market_apply.hpp"

#include <gtest/gtest.h>

#include "core/api/transport.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/state_folder.hpp"
#include "core/engine/undo.hpp"
#include "core/engine/undo_entries.hpp"
#include "devserver/server.hpp"
#include "platform/file_layer.hpp"
#include "tests/core/engine/fault_child.hpp"
#include "tests/fixtures/client_folder.hpp"

using namespace orvel;
using namespace orvel::engine;
using client::ItemFile;
using Files = std::map<std::string, std::string>;

namespace {

const Files kFolderBefore = {
    {"characterdata/1/hotkeys.json", "mine"},
    {"minimap/keep.png", "my map"},
};
const std::vector<ItemFile> kItem = {
    {"characterdata/0/hotkeys.json", "shared hotkeys"},
    {"minimap/market.png", "shared map"},
};

// An item the server lists, with each file's content served from the
// market's store (a content served in place of another is scripted).
class MarketApply : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    ASSERT_TRUE(server.start());
    api = std::make_shared<api::ApiClient>(api::api_client_new(server.url(), std::nullopt));
  }

  void reset() {
    for (const auto* dir : {&client.dir(), &state.dir()}) {
      std::filesystem::remove_all(*dir);
      std::filesystem::create_directories(*dir);
    }
    for (const auto& [path, bytes] : kFolderBefore) client.write(path, bytes);
  }

  LineContext context() {
    LineContext c;
    c.install = client::ClientInstall{client.dir(), std::nullopt, client::Channel::Live};
    c.state_folder = state.dir();
    c.api = api;
    c.client_probe = [this] { return probe ? probe() : false; };
    c.clock = &clock;
    return c;
  }

  std::vector<api::MarketFile> list(const std::vector<ItemFile>& files) {
    std::vector<api::MarketFile> out;
    for (const auto& f : files) {
      const std::string sha = client::sha256_hex(f.content);
      serve(sha, f.content);
      out.push_back({f.path, sha, f.content.size()});
    }
    return out;
  }
  void serve(const std::string& sha, const std::string& bytes) {
    devserver::Scripted s;
    s.body = bytes;
    server.script("GET", "/api/v1/market/blobs/" + sha, s);
  }

  EngineResult<client::Journal> apply(const std::vector<ItemFile>& files,
                                      const client::ApplyOptions& how) {
    return apply_market_item(context(), list(files), how);
  }

  client::ApplyOptions two_characters() const {
    client::ApplyOptions how;
    how.characters = {"1", "2"};
    return how;
  }

  std::filesystem::path undo() { return undo_folder_of(channel_dir(context())); }
  Files now() const { return engine_test::files_below(client.dir()); }

  fixtures::ClientFolder client;
  fixtures::ScratchDir state{"market-state"};
  platform::ManualClock clock{std::int64_t{1'700'000'000} * 1'000'000'000};
  std::function<bool()> probe;
  devserver::Server server;
  std::shared_ptr<api::ApiClient> api;
};

}  // namespace

TEST_F(MarketApply, AnItemForTwoCharactersIsDownloadedWrittenWithAnEntryAndUndone) {
  auto journal = apply(kItem, two_characters());
  ASSERT_TRUE(journal) << engine_error_text(journal.error());
  EXPECT_EQ(journal->replaced, (std::vector<std::string>{"characterdata/1/hotkeys.json"}));
  EXPECT_EQ(journal->created,
            (std::vector<std::string>{"characterdata/2/hotkeys.json", "minimap/market.png"}));
  EXPECT_TRUE(journal->deleted.empty());
  EXPECT_EQ(now(), (Files{{"characterdata/1/hotkeys.json", "shared hotkeys"},
                          {"characterdata/2/hotkeys.json", "shared hotkeys"},
                          {"minimap/keep.png", "my map"},
                          {"minimap/market.png", "shared map"}}));
  // Its staged downloads went once the step was complete.
  EXPECT_FALSE(std::filesystem::exists(list_undo_entries(undo()).at(0) / "incoming"));

  // A second item in the same second gets an entry of its own, and undo
  // takes the newer one back first.
  std::vector<ItemFile> second = {{"minimap/market.png", "second map"}};
  ASSERT_TRUE(apply(second, two_characters()));
  auto entries = list_undo_entries(undo());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].filename(), "1700000000");
  EXPECT_EQ(entries[1].filename(), "1700000000-2");

  ASSERT_TRUE(*undo_last(context()));
  EXPECT_EQ(client.read("minimap/market.png"), "shared map");
  ASSERT_TRUE(*undo_last(context()));
  EXPECT_EQ(now(), kFolderBefore);
  EXPECT_FALSE(*undo_last(context()));
}

// Undo takes away the folders the item made, and only those: the player's
// own empty character folder stays.
TEST_F(MarketApply, UndoRemovesOnlyTheFoldersTheItemMade) {
  client.mkdir("characterdata/2");
  client::ApplyOptions how;
  how.characters = {"2", "3"};
  auto journal = apply(kItem, how);
  ASSERT_TRUE(journal) << engine_error_text(journal.error());
  EXPECT_EQ(journal->made_folders, (std::vector<std::string>{"characterdata/3"}));
  ASSERT_TRUE(*undo_last(context()));
  EXPECT_EQ(now(), kFolderBefore);
  EXPECT_TRUE(std::filesystem::is_directory(client.path("characterdata/2")));
  EXPECT_FALSE(std::filesystem::exists(client.path("characterdata/3")));
}

TEST_F(MarketApply, RefusedItemsWriteNothingAndKeepNoEntry) {
  std::vector<ItemFile> many(kMarketMaxFiles + 1, ItemFile{"minimap/a.png", "x"});
  struct Case {
    std::vector<ItemFile> files;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{}, "nada para aplicar"},
      {{{"characterdata/0/../../../escaped", "x"}},
       "characterdata/0/../../../escaped: caminho fora da pasta do cliente"},
      {{{"minimap/ok.png", "x"}, {"../escaped", "x"}},
       "../escaped: caminho fora da pasta do cliente"},
      {{{"minimap/a\\b", "x"}}, "minimap/a\\b: caminho fora da pasta do cliente"},
      {many, "o item tem mais de 1000 arquivos"},
  };
  for (const auto& c : cases) {
    auto r = apply(c.files, two_characters());
    ASSERT_FALSE(r) << c.says;
    EXPECT_EQ(engine_error_text(r.error()), c.says);
    EXPECT_EQ(now(), kFolderBefore);
    EXPECT_TRUE(list_undo_entries(undo()).empty());
  }

  // The same bounds on the server's list, before anything is downloaded.
  std::vector<api::MarketFile> listed = {{"minimap/a.png", std::string(64, 'a'), 10},
                                         {"characterdata/0/x.json", std::string(64, 'b'), 10}};
  EXPECT_TRUE(check_market_list(listed));
  listed.push_back({"conf/../../etc/passwd", std::string(64, 'c'), 1});
  EXPECT_EQ(check_market_list(listed).error().text(),
            "conf/../../etc/passwd: caminho fora da pasta do cliente");
  listed.back() = {"minimap/huge.png", std::string(64, 'c'), UINT64_MAX};
  EXPECT_EQ(check_market_list(listed).error().text(), "o item tem mais de 200 MiB");

  // The server takes items of up to 200 MB, counted in MiB: every one of
  // them can be applied, and one byte more is refused.
  listed.back().size = 200ull * 1024 * 1024 - 20;
  EXPECT_TRUE(check_market_list(listed));
  listed.back().size += 1;
  EXPECT_EQ(check_market_list(listed).error().text(), "o item tem mais de 200 MiB");
}

TEST_F(MarketApply, AClientStartedDuringTheCopiesLeavesNoEntryAndNoChange) {
  int asked = 0;
  probe = [&] { return ++asked > 1; };
  auto r = apply(kItem, two_characters());
  ASSERT_FALSE(r);
  EXPECT_EQ(std::get<client::CoreError>(r.error()).kind, client::CoreError::Kind::ClientRunning);
  EXPECT_EQ(now(), kFolderBefore);
  EXPECT_TRUE(list_undo_entries(undo()).empty());
}

// Every file is fetched and checked before anything is written; a digest
// that is not 64 lower-case hex digits cannot be checked, so it fails as the
// content check of its path does, and is never sent; other bytes than the
// digest names fail that check too.
TEST_F(MarketApply, AContentThatCannotBeCheckedOrDiffersWritesNothing) {
  auto listed = list(kItem);
  std::string upper = listed[1].sha256;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string sha256;
    std::string served;  // under the listed digest; empty: as listed
  };
  const std::vector<Case> cases = {
      {upper, ""}, {"abc", ""}, {"../../../etc/passwd", ""}, {listed[1].sha256, "other bytes"}};
  for (const auto& c : cases) {
    reset();
    server.clear_requests();
    auto item = listed;
    item[1].sha256 = c.sha256;
    if (!c.served.empty()) serve(c.sha256, c.served);
    auto r = apply_market_item(context(), item, two_characters());
    ASSERT_FALSE(r) << c.sha256;
    // Other bytes than the digest names are not the item's either.
    EXPECT_EQ(engine_error_text(r.error()),
              "minimap/market.png: o conteúdo não confere com o backup");
    EXPECT_TRUE(std::holds_alternative<client::CoreError>(r.error()));
    EXPECT_EQ(now(), kFolderBefore);
    EXPECT_TRUE(list_undo_entries(undo()).empty());
    if (c.served.empty()) {
      for (const auto& q : server.requests()) EXPECT_NE(q.path, "/api/v1/market/blobs/" + c.sha256);
    }
  }
}

// A failed download is the server's error, and leaves no entry.
TEST_F(MarketApply, AFailedDownloadIsTheServersErrorAndLeavesNoEntry) {
  auto listed = list(kItem);
  devserver::Scripted gone;
  gone.status = 404;
  gone.body = R"({"error":"not_found"})";
  server.script("GET", "/api/v1/market/blobs/" + listed[1].sha256, gone);
  auto r = apply_market_item(context(), listed, two_characters());
  ASSERT_FALSE(r);
  EXPECT_EQ(engine_error_text(r.error()), "not_found (HTTP 404)");
  EXPECT_EQ(now(), kFolderBefore);
  EXPECT_TRUE(list_undo_entries(undo()).empty());
}

// A full disk or a failing write at any step: a failed apply has changed
// nothing and left nothing to undo (a staged download that cannot be
// written ends it too); one that did its writes is undone whole.
TEST_F(MarketApply, EveryFileSystemStepCanFailAndUndoBringsTheFolderBack) {
  auto listed = list(kItem);
  const auto calls = engine_test::count_calls(
      [&] { (void)apply_market_item(context(), listed, two_characters()); });
  ASSERT_GT(calls, 10u);
  for (std::uint64_t at = 1; at <= calls; ++at) {
    reset();
    platform::set_fault_plan({.at = at, .error = at % 2 ? ENOSPC : EIO, .crash = false});
    auto r = apply_market_item(context(), listed, two_characters());
    platform::clear_fault_plan();
    if (!r) {
      EXPECT_EQ(now(), kFolderBefore) << "call " << at;
      for (const auto& e : list_undo_entries(undo()))
        EXPECT_FALSE(std::filesystem::exists(e / "journal.json")) << "call " << at;
      continue;
    }
    // A call whose failure the step does not need to answer.
    auto undone = undo_last(context());
    ASSERT_TRUE(undone) << undone.error().text();
    EXPECT_EQ(now(), kFolderBefore) << "call " << at;
  }
}

TEST_F(MarketApply, ACrashAtEveryFileStepLeavesOldOrNewAndTheNextStepRecovers) {
  auto listed = list(kItem);
  auto step = [&] { (void)apply_market_item(context(), listed, two_characters()); };
  const auto calls = engine_test::count_calls(step);
  const Files after = now();
  for (std::uint64_t at = 1; at <= calls; ++at) {
    ASSERT_EQ(engine_test::run_crashing_at(at, step, [&] { reset(); }), platform::kCrashExitCode)
        << at;
    // Recovery (run first by undo) puts back a step cut short; one that
    // completed is undone. Either way the folder is as before.
    auto undone = undo_last(context());
    ASSERT_TRUE(undone) << at << ": " << undone.error().text();
    EXPECT_EQ(now(), kFolderBefore) << "call " << at;
    EXPECT_FALSE(*undo_last(context())) << at;
  }
  EXPECT_NE(after, kFolderBefore);
}

// The game saves a character's hotkeys between a crash and the next start:
// the cut apply is taken back around that file, which stays the game's.
TEST_F(MarketApply, ACutApplyKeepsWhatTheGameWroteBeforeTheNextStart) {
  auto listed = list(kItem);
  auto step = [&] { (void)apply_market_item(context(), listed, two_characters()); };
  const auto calls = engine_test::count_calls(step);
  const std::string hotkeys = "characterdata/1/hotkeys.json";
  auto rest = [&](Files f) {
    f.erase(hotkeys);
    return f;
  };
  const Files after = now();
  int kept = 0;
  for (std::uint64_t at = 1; at <= calls; ++at) {
    ASSERT_EQ(engine_test::run_crashing_at(at, step, [&] { reset(); }), platform::kCrashExitCode)
        << at;
    client.write(hotkeys, "the game's");
    auto recovered = recover_channel(context());
    ASSERT_TRUE(recovered) << at << ": " << recovered.error().text();
    Files folder = now();
    EXPECT_EQ(folder[hotkeys], "the game's") << "call " << at;
    EXPECT_TRUE(rest(folder) == rest(kFolderBefore) || rest(folder) == rest(after))
        << "call " << at;
    for (const auto& r : *recovered) kept += r.kept == std::vector<std::string>{hotkeys};
  }
  EXPECT_GT(kept, 0);
}
