// The sync cycle and profile resolution against the devserver, run on the
// test's thread (no work line).
#include "service/sync_cycle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/api/account.hpp"
#include "core/api/profiles.hpp"
#include "service/sign_in.hpp"
#include "service/token_store.hpp"
#include "tests/service/service_fixture.hpp"

using namespace orvel;
using namespace orvel::service;
using namespace orvel::service::testing;

namespace {

// The tests of this fixture call resolve_profile and run_cycle themselves, so a status read
// afterwards is the result of a finished step and needs no waiting.
class Cycle : public ServiceTest {
 protected:
  // Signed in as a new account, without resolving a profile yet.
  std::shared_ptr<Service> signed_in(const std::string& name) {
    std::string token = register_account(name);
    auto service = start();
    service->edit_settings([&](Settings& s) { s.user = name; });
    // The registered token goes straight into the client given to the new state. No profile has
    // been chosen yet, so the first resolve_profile or run_cycle of a test has that still to do.
    rebuild_state(*service,
                  std::make_shared<const api::ApiClient>(make_api_client(*service, token)), name);
    return service;
  }

  // Asks the server rather than the service's status, so a second profile the service knows
  // nothing of would be counted too. The service must be signed in, as the client is dereferenced
  // unchecked. A failed list is recorded as a failure and counts as 0.
  std::size_t profiles_on_server(Service& service) {
    auto p = api::get_profiles(**service.api_client());
    EXPECT_TRUE(p);
    return p ? p->profiles.size() : 0;
  }
};

}  // namespace

TEST_F(Cycle, TwoResolutionsAtOnceCreateOneFirstProfile) {
  auto service = signed_in("rita");
  // Both would read the empty list before either creates a profile.
  devserver::Scripted slow;
  // The delay holds the first list request for 200 ms, long enough for the other thread to reach
  // the same step. Only that one answer is scripted: later requests, the count at the end among
  // them, get the server's real list.
  slow.status = 200;
  slow.body = R"({"profiles": [], "current": null})";
  slow.delay = std::chrono::milliseconds(200);
  slow.once = true;
  server.script("GET", "/api/v1/profiles", slow);
  // Each thread writes its own element and both are joined before the reads, so no lock is needed.
  bool ready[2] = {};
  std::thread t1([&] { ready[0] = resolve_profile(*service); });
  std::thread t2([&] { ready[1] = resolve_profile(*service); });
  t1.join();
  t2.join();
  // The call that finds the other's profile must succeed just like the one that created it.
  EXPECT_TRUE(ready[0]);
  EXPECT_TRUE(ready[1]);
  EXPECT_EQ(profiles_on_server(*service), 1u);
  ASSERT_TRUE(service->status().profile);
  EXPECT_EQ(service->settings().profile, service->status().profile->id);
}

TEST_F(Cycle, PausedDoesNothingAtAll) {
  auto service = signed_in("paula");
  service->edit_settings([](Settings& s) { s.paused = true; });
  // Signing in has already sent requests and may have published statuses. Both records are emptied
  // here so that whatever they hold below comes from the paused cycle alone.
  server.clear_requests();
  sink->clear();
  run_cycle(*service);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(sink->count(), 0u);
}

TEST_F(Cycle, SavesFirstThenFindsNothingAndKeepsTheOutcome) {
  client.options(R"({"hotkeyOptions": {"a": 1}})");
  auto service = signed_in("sara");
  run_cycle(*service);
  auto st = service->status();
  ASSERT_EQ(st.installs.size(), 1u);
  ASSERT_TRUE(st.installs[0].last);
  EXPECT_EQ(st.installs[0].last->kind, engine::Outcome::Kind::Saved);
  EXPECT_FALSE(st.working);
  // An exact time can be expected because the service runs on the test's clock, not the machine's.
  EXPECT_EQ(st.last_run, 1'750'000'000);
  EXPECT_FALSE(st.activity);
  run_cycle(*service);
  st = service->status();
  EXPECT_EQ(st.installs[0].last->kind, engine::Outcome::Kind::Saved);  // "nothing" keeps it
  EXPECT_FALSE(st.installs[0].error);
}

TEST_F(Cycle, TheCodeUnauthorizedSignsOutWhateverTheStatus) {
  for (int status : {401, 403}) {
    SCOPED_TRACE(status);
    client.options(R"({"hotkeyOptions": {"a": 1}})");
    // Both passes use the same server, so each registers a name of its own: uma401, then uma403.
    auto service = signed_in("uma" + std::to_string(status));
    // With the profile settled first, the cycle gets as far as asking for the latest version,
    // where the refusal waits.
    ASSERT_TRUE(resolve_profile(*service));
    devserver::Scripted refusal;
    refusal.status = status;
    refusal.body = R"({"error": "unauthorized", "detail": "sessão encerrada"})";
    server.script("GET", "/api/v1/lines/live/latest", refusal);
    run_cycle(*service);
    // The script is not limited to one answer; left in place, the 401 would still be there in the
    // 403 pass.
    server.clear_scripts();
    auto st = service->status();
    EXPECT_FALSE(st.signed_in);
    EXPECT_TRUE(st.signed_out);
    EXPECT_FALSE(st.working);
    EXPECT_TRUE(st.last_run);
    ASSERT_EQ(st.installs.size(), 1u);
    ASSERT_TRUE(st.installs[0].error);
    EXPECT_EQ(st.installs[0].error->code, "unauthorized");
    EXPECT_EQ(st.installs[0].error->detail, "sessão encerrada");
  }
}

// A computer that follows a saved profile shows it followed from the start,
// and while the server cannot list the profiles, with the name this run
// knows for it ("" before the first list); the first list names it.
TEST_F(Cycle, ASavedProfileIsFollowedFromTheStartAndWhileNoListComes) {
  client.options(R"({"hotkeyOptions": {"a": 1}})");
  const std::string token = register_account("vera");
  // The profile is made through a separate client, so the service has no way to know the name
  // "Casa" before its first list.
  auto id = api::post_profile(api::api_client_new(server.url(), token), "Casa", std::nullopt);
  ASSERT_TRUE(id) << id.error().text();
  // Settings and token must be on disk before start(), which is where the service picks up the
  // user and the profile.
  put(data.dir() / "settings.json", R"({"user":"vera","profile":)" + std::to_string(*id) + "}");
  save_token(data.dir(), "vera", token, false);
  devserver::Scripted down;
  down.status = 503;
  down.body = "busy";
  server.script("GET", "/api/v1/profiles", down);

  auto service = start();
  // Taken before any cycle runs, so the loop checks each status published during start-up, not
  // just the last.
  const auto seen = sink->seen();
  ASSERT_FALSE(seen.empty());
  for (const auto& st : seen) {
    EXPECT_TRUE(st.signed_in);
    ASSERT_TRUE(st.profile);
    EXPECT_EQ(st.profile->id, *id);
    EXPECT_EQ(st.profile->name, "");
    EXPECT_FALSE(st.needs_profile);
  }

  // The list fails: the cycle syncs with the saved profile, shown as before.
  run_cycle(*service);
  Status st = service->status();
  ASSERT_TRUE(st.profile);
  EXPECT_EQ(st.profile->id, *id);
  EXPECT_EQ(st.profile->name, "");
  EXPECT_FALSE(st.needs_profile);
  EXPECT_EQ(st.installs[0].last->kind, engine::Outcome::Kind::Saved);

  server.clear_scripts();
  run_cycle(*service);
  EXPECT_EQ(service->status().profile->name, "Casa");
  // Failing again after a good list tells a remembered name from a missing one: "Casa" must stay
  // and not fall back to "".
  server.script("GET", "/api/v1/profiles", down);
  run_cycle(*service);
  st = service->status();
  EXPECT_EQ(st.profile->id, *id);
  EXPECT_EQ(st.profile->name, "Casa");
  EXPECT_FALSE(st.needs_profile);
}

// One entry passes through all the steps, so their order matters. Saved survives a "nothing",
// NeedsChoice replaces it and survives the next one, the error is added beside it, and the final
// save clears both the choice and the error.
TEST(CycleRecord, HowAResultChangesTheInstallEntry) {
  using engine::Outcome;
  auto ok = [](Outcome o) {
    return engine::EngineResult<engine::SyncResult>(engine::SyncResult{std::move(o), {}});
  };
  Install entry;
  record_sync_result(entry, ok(Outcome::saved(3, {}, true)));
  record_sync_result(entry, ok(Outcome::nothing()));
  EXPECT_EQ(entry.last->kind, Outcome::Kind::Saved);
  record_sync_result(entry, ok(Outcome::needs_choice(4, 10, "pc")));
  record_sync_result(entry, ok(Outcome::nothing()));
  EXPECT_EQ(entry.last->kind, Outcome::Kind::NeedsChoice);
  ASSERT_TRUE(entry.needs_choice);
  record_sync_result(entry, engine::EngineResult<engine::SyncResult>(std::unexpected(
                                engine::EngineError(client::CoreError::message("falhou")))));
  // An error made from a plain message gets the code "local", with the message as its detail.
  EXPECT_EQ(entry.error, (UiError{"local", "falhou"}));
  EXPECT_TRUE(entry.needs_choice);  // an error changes nothing else
  record_sync_result(entry, ok(Outcome::saved(5, {}, false)));
  EXPECT_FALSE(entry.needs_choice);
  EXPECT_FALSE(entry.error);
  // Without an earlier outcome to keep, "nothing" is recorded itself.
  Install fresh;
  record_sync_result(fresh, ok(Outcome::nothing()));
  EXPECT_EQ(fresh.last->kind, Outcome::Kind::Nothing);
}
