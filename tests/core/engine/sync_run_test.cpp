#include "core/engine/sync_run.hpp"

#include <gtest/gtest.h>

#include "core/api/lines.hpp"
#include "core/changes/change.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/state_folder.hpp"
#include "tests/core/engine/sync_world.hpp"

using namespace orvel;
using namespace orvel::engine;
using namespace orvel::engine::test_support;
using K = Outcome::Kind;

namespace {

std::string run_text(const EngineResult<SyncResult>& r) {
  return r ? outcome_to_json(r->outcome) : "error: " + engine_error_text(r.error());
}

// The client folder's files and the state folder's synced files, for
// "nothing changed here" checks.
std::string folder_state(const Computer& c) {
  std::string out;
  for (auto cat :
       {client::Category::Options, client::Category::Characters, client::Category::Minimap}) {
    for (const auto& f : client::list_client_files(c.client.dir(), cat))
      out += f.path + "=" + client::sha256_hex(c.client.read(f.path)) + "\n";
  }
  out += "synced=" + c.state_file("synced.json") + "\noptions=" + c.state_file("options.json");
  return out;
}

std::string blobs_path(std::string_view content) {
  return "/api/v1/blobs/" + client::sha256_hex(content);
}

}  // namespace

TEST_F(SyncWorld, TwoComputersOneAccount) {
  auto a = computer("pc-a");
  auto b = computer("pc-b");
  for (auto* c : {a.get(), b.get()}) {
    c->client.options(options_file("F1", "7"));
    c->client.write("minimap/Minimap_Color_1.png", "map");
  }

  // A saves the line's first version.
  auto first = sync_line(a->context);
  ASSERT_TRUE(first) << run_text(first);
  EXPECT_EQ(first->outcome.kind, K::Saved);
  EXPECT_TRUE(first->outcome.first);
  EXPECT_TRUE(first->outcome.changes.empty());
  const std::int64_t v1 = first->outcome.version;
  auto latest = api::get_latest_version(*a->context.api, profile, client::Channel::Live);
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->reason, "first");
  EXPECT_EQ((*latest)->os, "linux");
  EXPECT_EQ((*latest)->client_version, "15.0");

  // B holds the same files: it adopts A's version without uploading.
  auto adopted = sync_line(b->context);
  ASSERT_TRUE(adopted) << run_text(adopted);
  EXPECT_EQ(run_text(adopted), R"({"outcome":"adopted","version":)" + std::to_string(v1) + "}");
  EXPECT_EQ(b->state_file("options.json"), a->state_file("options.json"));
  EXPECT_EQ(read_synced(b->context)->version, std::to_string(v1));

  // A rebinds a hotkey: a "change" version listing exactly that.
  a->client.options(options_file("F2", "7"));
  auto changed = sync_line(a->context);
  ASSERT_TRUE(changed) << run_text(changed);
  EXPECT_EQ(changed->outcome.kind, K::Saved);
  EXPECT_FALSE(changed->outcome.first);
  EXPECT_EQ(changes::change_list_text(changed->outcome.changes),
            R"([{"kind":"key","set":"Main","chat_on":false,"key":"F1","from":"Attack","to":null},)"
            R"({"kind":"key","set":"Main","chat_on":false,"key":"F2","from":null,"to":"Attack"}])");
  const std::int64_t v2 = changed->outcome.version;
  EXPECT_GT(v2, v1);
  EXPECT_EQ((*api::get_latest_version(*a->context.api, profile, client::Channel::Live))->reason,
            "change");

  // B did not change: it must receive v2, and waits while its client runs.
  b->running = true;
  const std::string before = folder_state(*b);
  auto waiting = sync_line(b->context);
  EXPECT_EQ(run_text(waiting), R"({"outcome":"waiting_client"})");
  EXPECT_EQ(folder_state(*b), before);

  // Both changed: B's side is saved as the newest version.
  b->running = false;
  b->client.options(options_file("F1", "9"));
  auto both = sync_line(b->context);
  ASSERT_TRUE(both) << run_text(both);
  EXPECT_EQ(both->outcome.kind, K::Saved);
  EXPECT_GT(both->outcome.version, v2);
  EXPECT_EQ(changes::change_list_text(both->outcome.changes),
            R"([{"kind":"option","key":"viewRange","from":7,"to":9}])");
}

TEST_F(SyncWorld, WhatEachDecisionLeavesBehind) {
  auto a = computer("pc-a");
  const std::string options = options_file("F1", "7");
  a->client.options(options);
  a->client.write("minimap/Minimap_Color_1.png", "map");
  requests();

  // Save: ask what is missing, upload both contents, post; synced names it.
  auto saved = sync_line(a->context);
  ASSERT_TRUE(saved) << run_text(saved);
  const std::string kept = a->state_file("options.json");
  EXPECT_EQ(requests(),
            (std::vector<std::string>{"GET /api/v1/lines/live/latest", "POST /api/v1/blobs/missing",
                                      "PUT " + blobs_path(kept), "PUT " + blobs_path("map"),
                                      "POST /api/v1/lines/live/versions"}));
  EXPECT_EQ(read_synced(a->context)->version, std::to_string(saved->outcome.version));
  EXPECT_EQ(a->client.read("conf/clientoptions.json"), options);  // the client folder untouched
  EXPECT_NE(a->state_file("hashes.json"), "(absent)");

  // Nothing: one request, nothing written.
  const std::string after_save = folder_state(*a);
  auto idle = sync_line(a->context);
  EXPECT_EQ(run_text(idle), R"({"outcome":"nothing"})");
  EXPECT_EQ(requests(), std::vector<std::string>{"GET /api/v1/lines/live/latest"});
  EXPECT_EQ(folder_state(*a), after_save);

  // Adopt: the options content is fetched for options.json, nothing uploaded.
  auto b = computer("pc-b");
  b->client.options(options);
  b->client.write("minimap/Minimap_Color_1.png", "map");
  requests();
  auto adopted = sync_line(b->context);
  EXPECT_EQ(adopted->outcome.kind, K::Adopted);
  EXPECT_EQ(requests(),
            (std::vector<std::string>{"GET /api/v1/lines/live/latest", "GET " + blobs_path(kept)}));
  EXPECT_EQ(b->state_file("synced.json"), a->state_file("synced.json"));
  EXPECT_EQ(b->state_file("options.json"), kept);

  // Ask: a computer with its own characters and other settings is asked.
  auto c = computer("pc-c");
  c->client.options(options_file("F5", "3"));
  c->client.write("characterdata/1/c.json", "{}");
  requests();
  const std::string before_ask = folder_state(*c);
  auto asked = sync_line(c->context);
  ASSERT_TRUE(asked) << run_text(asked);
  EXPECT_EQ(run_text(asked), R"({"outcome":"needs_choice","version":)" +
                                 std::to_string(saved->outcome.version) +
                                 R"(,"created_at":1750000000,"from":"pc-a"})");
  EXPECT_EQ(requests(), std::vector<std::string>{"GET /api/v1/lines/live/latest"});
  EXPECT_EQ(folder_state(*c), before_ask);

  // Restore with the client running: waits, nothing written.
  auto d = computer("pc-d");
  d->client.options(options_file("F6", "3"));
  d->running = true;
  requests();
  const std::string before_restore = folder_state(*d);
  EXPECT_EQ(run_text(sync_line(d->context)), R"({"outcome":"waiting_client"})");
  EXPECT_EQ(requests(), std::vector<std::string>{"GET /api/v1/lines/live/latest"});
  EXPECT_EQ(folder_state(*d), before_restore);
}

TEST_F(SyncWorld, EmptyClientSavesNothingAndScreenshotsDoNotDecide) {
  auto a = computer("pc-a");
  a->client.write("screenshots/2024-01-01_120000000_Ana_Levelup.png", "png");
  EXPECT_EQ(run_text(sync_line(a->context)), R"({"outcome":"nothing"})");
  a->client.write("minimap/Minimap_Color_1.png", "map");
  auto saved = sync_line(a->context);
  ASSERT_TRUE(saved) << run_text(saved);
  a->client.write("screenshots/2024-01-02_120000000_Ana_Levelup.png", "png2");
  EXPECT_EQ(run_text(sync_line(a->context)), R"({"outcome":"nothing"})");
}

// A change made while the program was not running is known from the folder
// and the synced state alone, with the server out of reach: options,
// characters and the merged options file of one chosen part alike.
TEST_F(SyncWorld, ChangesWaitingAreKnownWithoutTheServer) {
  auto a = computer("pc-a");
  a->client.options(options_file("F1", "7"));
  a->client.write("characterdata/1/settings.json", "{}");
  EXPECT_EQ(local_changes_waiting(a->context), false) << "never synced: nothing of its own waits";
  ASSERT_TRUE(sync_line(a->context));
  // No server answers from here on.
  a->context.api = std::make_shared<const api::ApiClient>(
      api::api_client_new("http://127.0.0.1:1", std::nullopt));
  EXPECT_EQ(local_changes_waiting(a->context), false);

  a->client.options(options_file("F1", "9"));
  EXPECT_EQ(local_changes_waiting(a->context), true);
  a->client.options(options_file("F1", "7"));
  a->client.write("characterdata/1/settings.json", R"({"x":1})");
  EXPECT_EQ(local_changes_waiting(a->context), true);
  a->client.write("characterdata/1/settings.json", "{}");
  EXPECT_EQ(local_changes_waiting(a->context), false);

  // Only hotkeys chosen: a change of the options' other sections is no
  // change of this computer's, a hotkey is.
  a->context.parts = changes::PartSet{changes::Part::Hotkeys, changes::Part::Characters};
  a->client.options(options_file("F1", "9"));
  EXPECT_EQ(local_changes_waiting(a->context), false);
  a->client.options(options_file("F2", "7"));
  EXPECT_EQ(local_changes_waiting(a->context), true);
}
