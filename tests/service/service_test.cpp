/*
 * Runs a service against the devserver and checks what it publishes, stores and hands to the work
 * line. Tests that need a session or settings write them to the data folder first, because start()
 * takes its session from there and has published by the time it returns. They then use setters,
 * publish or a rescan and compare the sink's snapshots, status() and the files on disk. Sink
 * counts include what start() published, so tests that count later snapshots clear the sink first.
 * Throttling is tested on the fixture's manual clock, which the test advances itself.
 */
#include "service/service.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/api/account.hpp"
#include "devserver/server.hpp"
#include "service/sign_in.hpp"
#include "service/token_store.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/scoped_env.hpp"
#include "tests/service/service_fixture.hpp"
#include "tests/service/test_support.hpp"

using namespace orvel;
using namespace orvel::service;
using namespace orvel::service::testing;
using client::Channel;
using fixtures::ClientFolder;
using fixtures::ScopedEnv;
using fixtures::ScratchDir;

TEST_F(ServiceTest, StartsSignedOutWithTheDefaults) {
  auto service = start();
  auto seen = sink->seen();
  ASSERT_EQ(seen.size(), 1u);  // the installation scan only
  EXPECT_FALSE(seen[0].signed_in);
  ASSERT_EQ(seen[0].installs.size(), 1u);
  EXPECT_EQ(seen[0].installs[0].root, client.dir().string());
  EXPECT_EQ(seen[0].device_name, computer_name());
  EXPECT_FALSE(api_client_of(*service));
  EXPECT_EQ(api_client_of(*service).error(), (UiError{"unauthorized", ""}));
  EXPECT_EQ(service->settings().server, server.url());
  // The defaults stay in memory: a start alone leaves no settings file behind.
  EXPECT_FALSE(std::filesystem::exists(data.dir() / "settings.json"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ServiceTest, StoredTokenSignsInWithoutAskingTheServer) {
  const std::string token = register_account("ana");
  put(data.dir() / "settings.json", R"({"user":"ana"})");
  save_token(data.dir(), "ana", token, false);
  // Registering already called the server, so its log is emptied here; the check for no requests
  // then covers the start alone.
  server.clear_requests();
  auto service = start();
  auto seen = sink->seen();
  ASSERT_EQ(seen.size(), 2u);
  // The restored session is published before the scan has run, so the first snapshot is signed in
  // with no installations and the second adds the one found.
  EXPECT_TRUE(seen[0].signed_in);
  EXPECT_EQ(seen[0].user, "ana");
  EXPECT_TRUE(seen[0].installs.empty());
  EXPECT_TRUE(seen[1].signed_in);
  EXPECT_EQ(seen[1].installs.size(), 1u);
  EXPECT_TRUE(server.requests().empty());

  auto api = api_client_of(*service);
  ASSERT_TRUE(api);
  EXPECT_EQ((*api)->token, token);
  EXPECT_EQ((*api)->machine->size(), 64u);
  auto me = api::get_me(**api);
  ASSERT_TRUE(me) << me.error().text();
  EXPECT_EQ(me->user, "ana");
}

TEST_F(ServiceTest, RevokedTokenSignsOutAtTheFirstRefusal) {
  const std::string token = register_account("ana");
  api::ApiClient old = api::api_client_new(server.url(), token);
  ASSERT_TRUE(api::post_logout(old));  // the server forgets the token
  put(data.dir() / "settings.json", R"({"user":"ana"})");
  save_token(data.dir(), "ana", token, false);
  // The local files still hold the token, so the service starts signed in; the revocation shows
  // only when a request is made.
  auto service = start();
  ASSERT_TRUE(service->status().signed_in);
  // check_401 signs out only for the client the service currently holds, so the refused request
  // must go through this handle and not through a separately built client with the same token.
  auto api = *api_client_of(*service);
  auto me = api::get_me(*api);
  ASSERT_FALSE(me);
  sink->clear();
  UiError error = check_401(*service, api, me.error());
  EXPECT_EQ(error.code, "unauthorized");
  Status now = service->status();
  EXPECT_FALSE(now.signed_in);
  EXPECT_TRUE(now.signed_out);
  EXPECT_FALSE(now.user);
  // The sign-out's two; the signed-out one carries the mark.
  ASSERT_EQ(sink->count(), 2u);
  EXPECT_TRUE(sink->seen().back().signed_out);
  EXPECT_FALSE(std::filesystem::exists(data.dir() / "token"));
  EXPECT_FALSE(service->settings().user);
  EXPECT_FALSE(load_settings(data.dir()).user);
}

TEST_F(ServiceTest, UserWithoutTokenStaysSignedOut) {
  put(data.dir() / "settings.json", R"({"user":"ana"})");
  put(data.dir() / "token", "not a token");
  // The token file exists but gives no session, so only the scan publishes: one snapshot, against
  // two with a stored token. The user name is kept and the settings file stays byte for byte as it
  // was.
  auto service = start();
  EXPECT_EQ(sink->count(), 1u);
  EXPECT_FALSE(service->status().signed_in);
  EXPECT_EQ(service->settings().user, "ana");
  EXPECT_EQ(slurp(data.dir() / "settings.json"), R"({"user":"ana"})");
}

TEST(UserKey, Table) {
  struct Case {
    std::string user, key;
  };
  // ASCII letters are lowered, digits, dot, dash and underscore stay, and each other character
  // becomes one underscore: the two-byte "ã" gives one, not two. An empty name, "." and ".."
  // become "_", since as path parts they would mean the state folder itself or its parent. "..."
  // is an ordinary folder name and passes through.
  const Case cases[] = {
      {"Sky Pão", "sky_p_o"},
      {"ANA", "ana"},
      {"a.b-c_d9", "a.b-c_d9"},
      {"", "_"},
      {".", "_"},
      {"..", "_"},
      {"...", "..."},
      {"../x", ".._x"},
      {"a/b\\c", "a_b_c"},
  };
  for (const auto& c : cases) EXPECT_EQ(user_key(c.user), c.key) << c.user;
  EXPECT_EQ(state_dir_for("/d", "Ana", 7), std::filesystem::path("/d/state/ana/p7"));
  EXPECT_EQ(state_dir_for("/d", "x", -3), std::filesystem::path("/d/state/x/p-3"));
}

// A line context needs a signed-in client, a profile and an installation of the asked channel. The
// test adds these one at a time and expects no context until the last is there.
TEST_F(ServiceTest, StateFolderAndLineContext) {
  auto service = start();
  EXPECT_FALSE(state_dir(*service));
  EXPECT_FALSE(line_context(*service, Channel::Live));  // signed out
  service->edit_settings([](Settings& s) { s.user = "Sky Pão"; });
  EXPECT_FALSE(state_dir(*service));  // no profile
  auto api = std::make_shared<const api::ApiClient>(make_api_client(*service, "ovb_x"));
  // Puts the client in place without a login. The context is still refused after this, because no
  // profile is set.
  rebuild_state(*service, api, "Sky Pão");
  EXPECT_FALSE(line_context(*service, Channel::Live));
  service->edit_settings([](Settings& s) { s.profile = 7; });
  EXPECT_EQ(state_dir(*service), data.dir() / "state" / "sky_p_o" / "p7");
  service->set_chosen_parts({changes::Part::Minimap});

  auto context = line_context(*service, Channel::Live);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->install.dir, client.dir());
  EXPECT_EQ(context->state_folder, data.dir() / "state" / "sky_p_o" / "p7");
  EXPECT_EQ(context->profile, 7);
  // The context shares the service's own client object. Comparing pointers matters, since a later
  // refusal is matched against the current client.
  EXPECT_EQ(context->api.get(), api.get());
  EXPECT_EQ(context->parts, (changes::PartSet{changes::Part::Minimap}));
  EXPECT_FALSE(line_context(*service, Channel::Test));  // no test installation
  EXPECT_EQ(pace_factor(true), 3.0);
  EXPECT_EQ(pace_factor(false), 1.0);
}

TEST_F(ServiceTest, RescanKeepsEachChannelsResults) {
  auto service = start();
  // Plants results on the Live installation, as a finished run would, so that the rescan has
  // something to carry over.
  service->publish([](ServiceState& st) {
    st.installs[0].last = engine::Outcome::adopted(4);
    st.installs[0].error = UiError{"network", "x"};
  });
  ClientFolder moved("service-client-moved");
  moved.mkdir("minimap");
  {
    ScopedEnv dir("ORVELBACKUP_ORVEL_DIR", moved.dir().string());
    rescan_installs(*service);
    Status now = service->status();
    ASSERT_EQ(now.installs.size(), 1u);
    // The root is new but the outcome and error are the old ones: results follow the channel, not
    // the folder.
    EXPECT_EQ(now.installs[0].root, moved.dir().string());
    EXPECT_EQ(now.installs[0].last->version, 4);
    EXPECT_EQ(now.installs[0].error->code, "network");
  }
  ScratchDir empty("service-no-client");
  ScopedEnv dir("ORVELBACKUP_ORVEL_DIR", empty.dir().string());
  rescan_installs(*service);
  EXPECT_TRUE(service->status().installs.empty());
}

TEST_F(ServiceTest, Setters) {
  auto service = start();
  sink->clear();
  service->set_device_name("  my pc\t ");
  EXPECT_EQ(service->settings().device_name, "my pc");
  EXPECT_EQ(service->status().device_name, "my pc");
  EXPECT_EQ(sink->count(), 1u);
  // A name that is blank after trimming is ignored, so nothing is published and the stored name
  // stays.
  service->set_device_name(" \t ");
  EXPECT_EQ(sink->count(), 1u);  // nothing happens
  EXPECT_EQ(load_settings(data.dir()).device_name, "my pc");

  // Paused is already false by default, so both calls set an unchanged value; the count still goes
  // from 1 to 3.
  service->set_paused(false);
  service->set_paused(false);  // the same value still saves and publishes
  EXPECT_EQ(sink->count(), 3u);
  service->set_paused(true);
  EXPECT_TRUE(service->status().paused);
  EXPECT_TRUE(load_settings(data.dir()).paused);

  // These two values are not accepted ones, so the setters store the fallbacks "system" and "ask"
  // instead of refusing the call.
  service->set_theme("DARK");
  service->set_close_action("");
  service->set_lang("pl");
  EXPECT_EQ(sink->count(), 4u);  // none of these publishes
  Settings saved = load_settings(data.dir());
  EXPECT_EQ(saved.theme, "system");
  EXPECT_EQ(saved.close_action, "ask");
  EXPECT_EQ(saved.lang, "pl");
  service->set_theme("light");
  service->set_close_action("tray");
  service->set_lang(std::nullopt);
  saved = load_settings(data.dir());
  EXPECT_EQ(saved.theme, "light");
  EXPECT_EQ(saved.close_action, "tray");
  EXPECT_FALSE(saved.lang);
}

namespace {

// Stands in for the work line: it notes the kind of each message and reports it as taken, so the
// service never meets a refusal here.
class RecordingSender final : public WorkSender {
 public:
  Sent send(WorkMessage message) override {
    kinds.push_back(message.kind);
    return Sent::Taken;
  }
  std::vector<WorkMessage::Kind> kinds;
};

}  // namespace

TEST_F(ServiceTest, MessagesReachTheLineOnlyWhileItIsThere) {
  auto service = start();
  service->save_now();  // no line yet: dropped
  auto sender = std::make_shared<RecordingSender>();
  service->set_line_sender(sender);
  service->set_paused(true);
  service->set_paused(false);  // resuming asks for a cycle at once
  service->save_now();
  service->stop();
  using K = WorkMessage::Kind;
  // Resuming and the second save_now give the two RunNow entries, and stop gives Stop. Pausing
  // sends nothing, and the save made before the sender was set is not queued for later, or a third
  // RunNow would lead the list.
  EXPECT_EQ(sender->kinds, (std::vector<K>{K::RunNow, K::RunNow, K::Stop}));
}

TEST_F(ServiceTest, ActivityIsThrottledPerRun) {
  auto service = start();
  sink->clear();
  ActivityThrottle throttle(clock);
  report_activity(throttle, *service, {"files", 1, 20, 10});  // the run's first: at once
  // Ten reports, the last one 100'000'000 clock units after the first, all fall inside the
  // 300'000'000 interval and are held back.
  for (int i = 2; i <= 11; ++i) {
    clock.advance(10'000'000);
    report_activity(throttle, *service, {"files", static_cast<std::uint64_t>(i), 20, 10});
  }
  EXPECT_EQ(sink->count(), 1u);
  clock.advance(10'000'000);
  // Done equals total (20 of 20), so this goes out only 110'000'000 units after the first. It also
  // restarts the interval: counted from the first report, the next one would be at 409'000'000 and
  // would pass.
  report_activity(throttle, *service, {"files", 20, 20, 99});  // completes the batch
  EXPECT_EQ(sink->count(), 2u);
  clock.advance(299'000'000);
  // A new kind of work does not reset the throttle: at 299'000'000 it is still held back, and at
  // exactly 300'000'000 it passes.
  report_activity(throttle, *service, {"shots", 1, 5, 1});
  EXPECT_EQ(sink->count(), 2u);
  clock.advance(1'000'000);
  report_activity(throttle, *service, {"shots", 2, 5, 1});
  EXPECT_EQ(sink->count(), 3u);
  EXPECT_EQ(service->status().activity->what, "shots");
  EXPECT_EQ(service->status().activity->done, 2u);
}

// Snapshots published from many threads reach the sink newest-last: an
// older one that arrives after a newer one is dropped.
TEST_F(ServiceTest, SinkNeverSeesAnOlderSnapshotAfterANewerOne) {
  auto service = start();
  sink->clear();
  std::vector<std::thread> threads;
  // Six threads publish 300 times each, so 1800 snapshots race to the sink. The sink may hold
  // fewer, because late older ones are dropped; the checks therefore look at order, not at the
  // count.
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) service->publish([](ServiceState& st) { st.working ^= true; });
    });
  for (auto& t : threads) t.join();
  auto seen = sink->seen();
  ASSERT_FALSE(seen.empty());
  // Strictly rising, so a snapshot delivered twice would fail as well.
  for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1].sequence, seen[i].sequence);
  // Dropping must never cost the newest snapshot, or the page would be left showing an outdated
  // state.
  EXPECT_EQ(seen.back().sequence, service->status().sequence);
}

TEST(DataDir, XdgThenHome) {
  ScratchDir scratch("data-dir");
  {
    ScopedEnv xdg("XDG_DATA_HOME", (scratch.dir() / "xdg").string());
    EXPECT_EQ(data_dir(), scratch.dir() / "xdg" / "orvelbackup");
    EXPECT_FALSE(std::filesystem::exists(scratch.dir() / "xdg"));  // only computed
  }
  // Removes the variable for the rest of the test; a value set on this machine would otherwise win
  // over HOME.
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  {
    ScopedEnv home("HOME", (scratch.dir() / "home").string());
    EXPECT_EQ(data_dir(), scratch.dir() / "home" / ".local" / "share" / "orvelbackup");
  }
}
