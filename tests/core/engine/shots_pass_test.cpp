#include "core/engine/shots_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/api/account.hpp"
#include "core/api/lines.hpp"
#include "core/api/profiles.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/state_folder.hpp"
#include "core/json/object.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "devserver/server.hpp"
#include "platform/clock.hpp"
#include "platform/file_layer.hpp"
#include "platform/file_read.hpp"
#include "tests/core/api/scripted.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/png_builder.hpp"

using namespace orvel;
using namespace std::chrono_literals;
using api::test_support::once;
using api::test_support::reply;
using engine::ShotsSummary;

namespace {

class ShotsPass : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    api::ApiClient c = api::api_client_new(server.url(), std::nullopt);
    c.machine = "machine-a";
    ASSERT_TRUE(api::post_register(c, "ana", "ana@example.com", "password1", "pc-a", std::nullopt));
    api = std::make_shared<api::ApiClient>(std::move(c));
    ASSERT_TRUE(server.set_shots_limit("ana", 100u << 20));
    server.clear_requests();
  }

  engine::LineContext context() {
    engine::LineContext ctx;
    ctx.install = {client.dir(), std::nullopt, client::Channel::Live};
    ctx.state_folder = state.dir();
    ctx.api = api;
    ctx.client_probe = [this] { return client_running; };
    ctx.pace_factor = [](bool running) { return running ? 3.0 : 1.0; };
    ctx.profile = 1;
    ctx.parts = changes::default_parts();
    ctx.parts.insert(changes::Part::Screenshots);
    ctx.activity = [this](const engine::Activity& a) {
      activities.push_back(a);
      if (on_activity) on_activity(a);
    };
    ctx.clock = &clock;
    return ctx;
  }

  // A client screenshot taken `i` × 10 s after the fixtures' instant;
  // answers its relative path.
  std::string add_shot(int i, std::string_view character = "Knight",
                       std::string_view event = "Kill", std::string software = "Orvel Client") {
    const std::int64_t at = fixtures::kShotUnix + i * 10;
    fixtures::ShotOptions o;
    o.width = 32;
    o.height = 32;
    o.software = std::move(software);
    o.creation = fixtures::creation_time_text(at);
    const std::string rel = "screenshots/" + fixtures::shot_file_name(at, character, event);
    client.write(rel, fixtures::client_shot(o).bytes());
    client.set_modified(rel, at);
    return rel;
  }

  engine::EngineResult<ShotsSummary> pass() {
    return engine::push_shots(context(),
                              [this](std::chrono::nanoseconds d) { sleeps.push_back(d); });
  }

  ShotsSummary pass_ok() {
    auto r = pass();
    EXPECT_TRUE(r) << (r ? "" : engine::engine_error_text(r.error()));
    return r ? *r : ShotsSummary{};
  }

  std::filesystem::path shots_json() const { return state.dir() / "live" / "shots.json"; }

  engine::ShotStates states() const {
    auto text = platform::read_file(shots_json());
    if (!text) return {};
    return engine::parse_shot_states(*text).value_or(engine::ShotStates{});
  }

  std::size_t count(std::string_view method, std::string_view path_part) const {
    auto all = server.requests();
    return std::count_if(all.begin(), all.end(), [&](const devserver::Recorded& r) {
      return r.method == method && r.path.find(path_part) != std::string::npos;
    });
  }

  // The bodies of POST lines/live/shots, in order.
  std::vector<json::Value> registrations() const {
    std::vector<json::Value> out;
    for (const auto& r : server.requests())
      if (r.method == "POST" && r.path == "/api/v1/lines/live/shots")
        out.push_back(json::parse(r.body).value_or(json::Value()));
    return out;
  }

  std::string summary_text(const ShotsSummary& s) {
    return json::write(engine::shots_summary_to_json(s));
  }

  devserver::Server server;
  std::shared_ptr<api::ApiClient> api;
  fixtures::ClientFolder client{"shots-client"};
  fixtures::ScratchDir state{"shots-state"};
  platform::ManualClock clock{0, 0};
  bool client_running = false;
  std::vector<std::chrono::nanoseconds> sleeps;
  std::vector<engine::Activity> activities;
  std::function<void(const engine::Activity&)> on_activity;
};

}  // namespace

TEST(ShotFilter, ExcludesByEventOrCharacterExactly) {
  api::ShotsFilter filter{{"Death"}, {"Mule"}};
  EXPECT_TRUE(engine::shot_filtered(filter, "2024-03-05_143015123_Knight_Death.png"));
  EXPECT_TRUE(engine::shot_filtered(filter, "2024-03-05_143015123_Mule_Kill.png"));
  EXPECT_FALSE(engine::shot_filtered(filter, "2024-03-05_143015123_mule_Kill.png"));
  EXPECT_FALSE(engine::shot_filtered(filter, "2024-03-05_143015123_Knight_Kill.png"));
  // Only client names can be excluded; the check refuses the rest later.
  EXPECT_FALSE(engine::shot_filtered(filter, "Mule_Death.png"));
}

TEST(ShotStates, RebuiltFromTheCloudAndReadInEitherLayout) {
  std::vector<api::RemoteFile> cloud = {
      {"screenshots/a.png", std::string(64, 'a'), 10, 5, std::nullopt},
      {"../outside.png", std::string(64, 'b'), 10, 5, std::nullopt},
      {"screenshots/a.png", std::string(64, 'c'), 10, 5, std::nullopt},
  };
  auto states = engine::shot_states_from_cloud(cloud);
  ASSERT_EQ(states.size(), 1u);
  const auto& a = states.at("screenshots/a.png");
  EXPECT_EQ(a.sha256, std::string(64, 'c'));
  EXPECT_TRUE(a.up);
  EXPECT_EQ(a.size, 0u);
  EXPECT_EQ(a.modified, 0);

  const std::string compact =
      R"({"screenshots/b.png":{"size":3,"modified":4,"sha256":null,"up":false,"reject":"size"}})";
  auto read = engine::parse_shot_states(compact);
  ASSERT_TRUE(read);
  auto pretty = engine::shot_states_text(*read);
  EXPECT_EQ(json::write(*json::parse(engine::shot_states_text(*engine::parse_shot_states(pretty)))),
            compact);
  EXPECT_FALSE(engine::parse_shot_states(R"([1])"));
  EXPECT_FALSE(engine::parse_shot_states(R"({"x":{"size":1}})"));
}

// shots.json is laid out state by state; its bytes are those the one writer
// gives the whole object in the two-space layout.
TEST(ShotStates, TheTextIsTheWholeObjectsPrettyLayout) {
  const std::string digest(64, 'e');
  const std::vector<engine::ShotStates> cases = {
      {},
      {{"screenshots/a.png", {0, 0, std::nullopt, false, std::nullopt}}},
      {{"screenshots/b.png", {3, 4, std::nullopt, false, "size"}},
       {"screenshots/a \"quoted\"\n.png", {1, -2, digest, true, std::nullopt}},
       {"screenshots/\xc3\xa9t\xc3\xa9 \xe2\x80\xa8.png",
        {UINT64_MAX, INT64_MAX, digest, false, "line\nbreak \\ \x01"}}},
  };
  for (const auto& states : cases) {
    json::Value whole = json::Value::object();
    for (const auto& [path, state] : states)
      json::append_member(whole, path, client::shot_state_to_json(state));
    const std::string text = engine::shot_states_text(states);
    EXPECT_EQ(text, json::write(whole, json::Layout::Pretty2));
    auto back = engine::parse_shot_states(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->size(), states.size());
  }
}

// The pass's writes and the delete command's edits take turns on one lock,
// each re-reading the file: no writer's change is lost to the other's copy.
TEST(ShotStates, WritersOfOneFileLoseNothing) {
  fixtures::ScratchDir dir("shots-lock");
  const auto file = dir.dir() / "shots.json";
  ASSERT_TRUE(engine::write_json_atomic(file, json::Value::object()));
  constexpr int kEach = 40;
  std::thread pass([&] {
    engine::ShotStates mine;
    std::uint64_t generation = 0;
    for (int i = 0; i < kEach; ++i) {
      const std::string path = "screenshots/a" + std::to_string(i);
      mine[path] = client::ShotState{1, 1, std::nullopt, false, "size"};
      ASSERT_TRUE(engine::store_shot_states(file, mine, {path}, generation));
    }
  });
  for (int i = 0; i < kEach; ++i) {
    ASSERT_TRUE(engine::edit_shots_state(dir.dir(), [&](json::Value& object) {
      object["screenshots/b" + std::to_string(i)] =
          client::shot_state_to_json(client::ShotState{2, 2, std::nullopt, false, "size"});
      return true;
    }));
  }
  pass.join();
  auto states = engine::parse_shot_states(platform::read_file(file).value());
  ASSERT_TRUE(states);
  EXPECT_EQ(states->size(), 2u * kEach);
}

// A writer that must lay its changes over another's cannot read the file
// (the disk fails the read): it fails, rather than writing its own states
// over the other's; the delete command says so too, rather than "nothing
// to forget".
TEST(ShotStates, AWriterThatCannotReadTheFileLosesNobodysStates) {
  fixtures::ScratchDir dir("shots-eio");
  const auto file = dir.dir() / "shots.json";
  const auto b = client::ShotState{2, 2, std::nullopt, false, "size"};
  ASSERT_TRUE(engine::write_json_atomic(file, json::Value::object()));
  engine::ShotStates mine;
  std::uint64_t generation = 0;
  mine["screenshots/a"] = client::ShotState{1, 1, std::nullopt, false, "size"};
  ASSERT_TRUE(engine::store_shot_states(file, mine, {"screenshots/a"}, generation));
  ASSERT_TRUE(engine::edit_shots_state(dir.dir(), [&](json::Value& object) {
    object["screenshots/b"] = client::shot_state_to_json(b);
    return true;
  }));

  platform::set_fault_plan({.at = 1, .error = EIO, .on = platform::FaultOn::Reads});
  auto stored = engine::store_shot_states(file, mine, {"screenshots/a"}, generation);
  platform::clear_fault_plan();
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().text(), file.string() + ": " + std::strerror(EIO));
  platform::set_fault_plan({.at = 1, .error = EIO, .on = platform::FaultOn::Reads});
  auto forgot = engine::forget_shot_states(dir.dir(), {"screenshots/b"});
  platform::clear_fault_plan();
  ASSERT_FALSE(forgot);
  EXPECT_EQ(forgot.error().kind, client::CoreError::Kind::Io);

  auto states = engine::parse_shot_states(platform::read_file(file).value());
  ASSERT_TRUE(states);
  EXPECT_EQ(states->size(), 2u);
  EXPECT_TRUE(states->count("screenshots/b"));
}

TEST_F(ShotsPass, OffWhenNotChosenOrWithoutSpace) {
  add_shot(0);
  auto ctx = context();
  ctx.parts = changes::default_parts();
  auto r = engine::push_shots(ctx, [](auto) {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->off);
  EXPECT_TRUE(server.requests().empty());

  ASSERT_TRUE(server.set_shots_limit("ana", 0));
  EXPECT_EQ(summary_text(pass_ok()),
            R"({"sent":0,"rejected":{},"full":false,"off":true,"later":false,"skipped":0})");
  EXPECT_FALSE(std::filesystem::exists(shots_json()));
}

// The quota decides how far a pass gets; the rest waits for more space.
TEST_F(ShotsPass, UploadsUntilTheQuotaIsFull) {
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) paths.push_back(add_shot(i));
  const auto size = std::filesystem::file_size(client.path(paths[0]));
  ASSERT_TRUE(server.set_shots_limit("ana", size * 2 + size / 2));

  ShotsSummary first = pass_ok();
  EXPECT_EQ(first.sent, 2u);
  EXPECT_TRUE(first.full);
  EXPECT_FALSE(first.later);
  auto s = states();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_TRUE(s.at(paths[0]).up);
  EXPECT_EQ(s.at(paths[1]).sha256, client::sha256_hex(client.read(paths[1])));
  EXPECT_EQ(s.at(paths[1]).size, size);
  EXPECT_FALSE(s.count(paths[2]));

  // Still full: nothing new goes up, nothing already up is sent again.
  server.clear_requests();
  ShotsSummary second = pass_ok();
  EXPECT_EQ(second.sent, 0u);
  EXPECT_TRUE(second.full);
  EXPECT_EQ(count("PUT", "/blobs/"), 1u);  // the third screenshot, refused again

  ASSERT_TRUE(server.set_shots_limit("ana", 100u << 20));
  ShotsSummary third = pass_ok();
  EXPECT_EQ(third.sent, 3u);
  EXPECT_FALSE(third.full);
  EXPECT_EQ(states().size(), 5u);
  auto cloud = api::get_line_shots(*api, client::Channel::Live);
  ASSERT_TRUE(cloud);
  EXPECT_EQ(cloud->size(), 5u);

  server.clear_requests();
  EXPECT_EQ(summary_text(pass_ok()),
            R"({"sent":0,"rejected":{},"full":false,"off":false,"later":false,"skipped":0})");
  EXPECT_EQ(count("PUT", "/blobs/"), 0u);
  EXPECT_EQ(count("POST", "/blobs/missing"), 0u);
  EXPECT_EQ(count("POST", "/lines/live/shots"), 0u);
}

// shots.json lost: the cloud list stands in, and every screenshot already
// up is recognised by its digest without a request.
TEST_F(ShotsPass, AlreadyUpIsSkippedWithoutARequest) {
  auto a = add_shot(0);
  auto b = add_shot(1);
  ASSERT_EQ(pass_ok().sent, 2u);
  std::filesystem::remove(shots_json());
  client.set_modified(b, fixtures::kShotUnix + 999);

  server.clear_requests();
  activities.clear();
  ShotsSummary again = pass_ok();
  EXPECT_EQ(again.sent, 0u);
  EXPECT_EQ(count("GET", "/lines/live/shots"), 1u);
  EXPECT_EQ(count("POST", "/blobs/missing"), 0u);
  EXPECT_EQ(count("PUT", "/blobs/"), 0u);
  EXPECT_EQ(count("POST", "/lines/live/shots"), 0u);
  EXPECT_TRUE(activities.empty());
  EXPECT_EQ(sleeps.size(), 2u);  // only the first pass paused
  auto s = states();
  EXPECT_TRUE(s.at(a).up);
  EXPECT_EQ(s.at(a).size, std::filesystem::file_size(client.path(a)));
  EXPECT_EQ(s.at(b).modified, fixtures::kShotUnix + 999);
}

TEST_F(ShotsPass, FilterExcludesByCharacterAndByEvent) {
  auto kept = add_shot(0, "Knight", "Kill");
  auto death = add_shot(1, "Knight", "Death");
  auto mule = add_shot(2, "Mule", "Kill");
  ASSERT_TRUE(api::put_shots_filter(*api, {{"Death"}, {"Mule"}}));

  ShotsSummary s = pass_ok();
  EXPECT_EQ(s.sent, 1u);
  EXPECT_EQ(s.skipped, 2u);
  EXPECT_EQ(states().size(), 1u);
  EXPECT_TRUE(states().count(kept));
  // Nothing is recorded for them, so they count at every pass ...
  EXPECT_EQ(pass_ok().skipped, 2u);
  // ... until the filter lets them through.
  ASSERT_TRUE(api::put_shots_filter(*api, {{}, {"Mule"}}));
  ShotsSummary after = pass_ok();
  EXPECT_EQ(after.sent, 1u);
  EXPECT_EQ(after.skipped, 1u);
  EXPECT_TRUE(states().count(death));
  EXPECT_FALSE(states().count(mule));
}

// Without the filter the pass cannot tell which screenshots the user keeps
// off the cloud: it uploads nothing and tries again next run.
TEST_F(ShotsPass, FailedFilterStopsBeforeAnyUpload) {
  add_shot(0, "Mule", "Kill");
  ASSERT_TRUE(api::put_shots_filter(*api, {{}, {"Mule"}}));
  server.script("GET", "/api/v1/shots-filter", once(reply(503, "")));
  server.clear_requests();

  ShotsSummary s = pass_ok();
  EXPECT_TRUE(s.later);
  EXPECT_EQ(s.sent, 0u);
  EXPECT_EQ(count("POST", "/blobs/missing"), 0u);
  EXPECT_EQ(count("PUT", "/blobs/"), 0u);
  EXPECT_EQ(count("POST", "/lines/live/shots"), 0u);

  s = pass_ok();
  EXPECT_FALSE(s.later);
  EXPECT_EQ(s.skipped, 1u);
  EXPECT_EQ(count("PUT", "/blobs/"), 0u);
}

// Refusals: the check's reasons, the size rule and the server's own
// reasons, each counted once and posted with the next registration.
TEST_F(ShotsPass, RefusalsAreCountedOnce) {
  auto gimp = add_shot(0, "Knight", "Kill", "GIMP");
  auto good = add_shot(1);
  const std::string big =
      "screenshots/" + fixtures::shot_file_name(fixtures::kShotUnix, "Big", "Kill");
  client.write(big, "x");
  std::filesystem::resize_file(client.path(big), 70'000'000);
  client.write("screenshots/holiday.png", fixtures::client_shot().bytes());

  ShotsSummary s = pass_ok();
  EXPECT_EQ(
      summary_text(s),
      R"({"sent":1,"rejected":{"name":1,"software":1},"full":false,"off":false,"later":false,"skipped":0})");
  auto posted = registrations();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(json::write(posted[0]["rejected"]), R"({"name":1,"size":1,"software":1})");
  ASSERT_EQ(posted[0]["shots"].size(), 1u);
  EXPECT_EQ(posted[0]["shots"][0]["path"], good);

  auto st = states();
  EXPECT_EQ(json::write(client::shot_state_to_json(st.at(big))),
            R"({"size":70000000,"modified":)" + std::to_string(st.at(big).modified) +
                R"(,"sha256":null,"up":false,"reject":"size"})");
  EXPECT_EQ(st.at(gimp).reject, "software");
  EXPECT_FALSE(st.at(gimp).up);
  // No progress report for the file over the size limit.
  ASSERT_EQ(activities.size(), 3u);
  EXPECT_EQ(activities.back().done, 4u);
  EXPECT_EQ(activities.back().total, 4u);

  // Unchanged refused files are not looked at again, and nothing is posted
  // for them; they are still in the folder, and the summary still says so
  // after another screenshot goes up. Once gone, they are not counted.
  server.clear_requests();
  ShotsSummary again = pass_ok();
  EXPECT_EQ(json::write(engine::shots_summary_to_json(again)["rejected"]),
            R"({"name":1,"software":1})");
  EXPECT_EQ(count("POST", "/lines/live/shots"), 0u);
  EXPECT_EQ(count("PUT", "/blobs/"), 0u);
  add_shot(2);
  ShotsSummary more = pass_ok();
  EXPECT_EQ(more.sent, 1u);
  EXPECT_EQ(json::write(engine::shots_summary_to_json(more)["rejected"]),
            R"({"name":1,"software":1})");
  std::filesystem::remove(client.path(gimp));
  EXPECT_EQ(json::write(engine::shots_summary_to_json(pass_ok())["rejected"]), R"({"name":1})");
}

TEST_F(ShotsPass, ServerRefusals) {
  auto a = add_shot(0);
  const std::string sha = client::sha256_hex(client.read(a));
  const std::string put = "/api/v1/blobs/" + sha;

  server.script("PUT", put, reply(422, R"({"error":"not_a_screenshot","detail":"pixels"})"));
  ShotsSummary s = pass_ok();
  EXPECT_EQ(json::write(engine::shots_summary_to_json(s)["rejected"]), R"({"pixels":1})");
  EXPECT_EQ(states().at(a).reject, "pixels");
  EXPECT_EQ(json::write(registrations().back()["rejected"]), R"({"pixels":1})");

  auto b = add_shot(1);
  server.script("PUT", "/api/v1/blobs/" + client::sha256_hex(client.read(b)),
                reply(422, R"({"error":"not_a_screenshot"})"));
  EXPECT_EQ(json::write(engine::shots_summary_to_json(pass_ok())["rejected"]),
            R"({"":1,"pixels":1})");

  auto c = add_shot(2);
  server.script("PUT", "/api/v1/blobs/" + client::sha256_hex(client.read(c)),
                once(reply(403, R"({"error":"shots_locked"})")));
  EXPECT_TRUE(pass_ok().full);
  EXPECT_FALSE(states().count(c));

  server.set_storage_available(false);
  ShotsSummary later = pass_ok();
  EXPECT_TRUE(later.later);
  EXPECT_FALSE(later.full);
  EXPECT_FALSE(states().count(c));
  server.set_storage_available(true);
  EXPECT_EQ(pass_ok().sent, 1u);
  EXPECT_TRUE(states().at(c).up);

  auto d = add_shot(3);
  server.script("PUT", "/api/v1/blobs/" + client::sha256_hex(client.read(d)),
                reply(400, R"({"error":"bad_digest"})"));
  auto failed = pass();
  ASSERT_FALSE(failed);
  EXPECT_EQ(engine::engine_error_text(failed.error()), "bad_digest (HTTP 400)");
  EXPECT_FALSE(states().count(d));
}

// 45 screenshots: registrations of 20, 20 and 5, shots.json written at each.
TEST_F(ShotsPass, RegistersInBatches) {
  for (int i = 0; i < 45; ++i) add_shot(i);
  ShotsSummary s = pass_ok();
  EXPECT_EQ(s.sent, 45u);
  auto posted = registrations();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0]["shots"].size(), 20u);
  EXPECT_EQ(posted[1]["shots"].size(), 20u);
  EXPECT_EQ(posted[2]["shots"].size(), 5u);
  for (const auto& [path, st] : states()) EXPECT_TRUE(st.up) << path;
  EXPECT_EQ(states().size(), 45u);

  // The progress counts every candidate, in order.
  ASSERT_EQ(activities.size(), 45u);
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < activities.size(); ++i) {
    EXPECT_EQ(activities[i].what, "shots");
    EXPECT_EQ(activities[i].done, i + 1);
    EXPECT_EQ(activities[i].total, 45u);
    EXPECT_GT(activities[i].bytes, bytes);
    bytes = activities[i].bytes;
  }
}

// A pass that fails keeps what its last flush wrote; the next one registers
// the uploaded rest without sending it again.
TEST_F(ShotsPass, FailedRegistrationIsResumed) {
  for (int i = 0; i < 22; ++i) add_shot(i);
  // The first registration, after 20 uploads, fails.
  server.script("POST", "/api/v1/lines/live/shots", once(reply(500, "{}")));
  auto failed = pass();
  ASSERT_FALSE(failed);
  EXPECT_FALSE(std::filesystem::exists(shots_json()));

  // The 20 contents already up are only registered; the last 2 go up now.
  server.clear_requests();
  EXPECT_EQ(pass_ok().sent, 22u);
  EXPECT_EQ(count("PUT", "/blobs/"), 2u);
  EXPECT_EQ(count("POST", "/blobs/missing"), 22u);
}

// The pause after each file is the pace factor times the time spent on it,
// that time capped at 5 s; the activity sink sees each file in order.
TEST_F(ShotsPass, PacesItselfWhileTheClientRuns) {
  for (int i = 0; i < 3; ++i) add_shot(i);
  const std::vector<std::chrono::nanoseconds> spent = {1s, 2s, 7s};
  // The sink runs after each file's work: advance the clock there, so each
  // file "took" its time.
  on_activity = [&](const engine::Activity& a) { clock.advance(spent[a.done - 1].count()); };
  client_running = true;
  pass_ok();
  EXPECT_EQ(sleeps, (std::vector<std::chrono::nanoseconds>{3s, 6s, 15s}));
  ASSERT_EQ(activities.size(), 3u);
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    bytes += std::filesystem::file_size(client.path(
        "screenshots/" + fixtures::shot_file_name(fixtures::kShotUnix + i * 10, "Knight", "Kill")));
    EXPECT_EQ(activities[i].done, i + 1);
    EXPECT_EQ(activities[i].total, 3u);
    EXPECT_EQ(activities[i].bytes, bytes);
  }

  // Closed client: as long as the work took.
  sleeps.clear();
  activities.clear();
  add_shot(3);
  client_running = false;
  on_activity = [&](const engine::Activity&) { clock.advance(2'000'000'000); };
  pass_ok();
  EXPECT_EQ(sleeps, (std::vector<std::chrono::nanoseconds>{2s}));
  EXPECT_EQ(engine::shots_pause(0.0, 2'000'000'000), 0ns);
  EXPECT_EQ(engine::shots_pause(-1.0, 2'000'000'000), 0ns);
}

// The delete command forgets states while a pass runs: the pass's later
// writes keep the deletion.
TEST_F(ShotsPass, DeletionDuringAPassIsKept) {
  std::vector<std::string> paths;
  for (int i = 0; i < 25; ++i) paths.push_back(add_shot(i));
  on_activity = [&](const engine::Activity& a) {
    if (a.done != 22) return;
    auto forgot = engine::forget_shot_states(state.dir() / "live", {paths[0], paths[21]});
    ASSERT_TRUE(forgot);
    EXPECT_TRUE(*forgot);
  };
  EXPECT_EQ(pass_ok().sent, 25u);
  auto s = states();
  EXPECT_FALSE(s.count(paths[0]));  // flushed before, forgotten: stays forgotten
  EXPECT_TRUE(s.at(paths[21]).up);  // registered after the deletion: up again
  EXPECT_EQ(s.size(), 24u);

  // The command's edit leaves other layouts and shapes alone.
  const auto dir = state.dir() / "live";
  auto text = platform::read_file(dir / "shots.json");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("\n  \""), 1u);  // written pretty, through the atomic writer
  ASSERT_TRUE(engine::write_json_atomic(dir / "shots.json", json::parse("[1,2]").value()));
  auto untouched = engine::forget_shot_states(dir, {paths[1]});
  ASSERT_TRUE(untouched);
  EXPECT_FALSE(*untouched);
  EXPECT_EQ(platform::read_file(dir / "shots.json").value(), "[\n  1,\n  2\n]");
}
