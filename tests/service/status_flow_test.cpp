// What the status says while the service works: working from a cycle's
// first request, also on a server that never answers; a change in the
// client folder shown as pending, with the time of the next cycle, until a
// cycle saves it; a go-back refused while the client runs leaving it as it
// was.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "service/sync_cycle.hpp"
#include "tests/service/line_fixture.hpp"
#include "tests/service/service_fixture.hpp"
#include "tests/service/silent_listener.hpp"

using namespace orvel;
using namespace orvel::service;
using namespace orvel::service::testing;

namespace {

// Signed in with a saved profile, as after a restart (no request needed),
// on a server that never answers; a change was seen earlier.
class SilentServer : public ServiceTest {
 protected:
  std::shared_ptr<Service> start_on_silent(api::AgentOptions http = {}) {
    EXPECT_TRUE(silent.listening());
    server_env.emplace("ORVELBACKUP_SERVER", silent.url());
    ServiceOptions options;
    options.data_dir = data.dir();
    options.use_credential_store = false;
    options.start_work_line = false;
    options.clock = &clock;
    options.http = http;
    auto service = start_service(options, sink);
    service->edit_settings([](Settings& s) {
      s.user = "ana";
      s.profile = 7;
    });
    rebuild_state(*service,
                  std::make_shared<const api::ApiClient>(make_api_client(*service, "token")),
                  "ana");
    service->publish([](ServiceState& st) { st.pending = true; });
    sink->clear();
    return service;
  }

  static void expect_failed_cycle_end(const Status& st) {
    EXPECT_FALSE(st.working);
    EXPECT_TRUE(st.pending);  // nothing was saved
    EXPECT_EQ(st.next_run, 1'750'000'600);
    EXPECT_TRUE(st.last_run);
    ASSERT_EQ(st.installs.size(), 1u);
    ASSERT_TRUE(st.installs[0].error);
    EXPECT_EQ(st.installs[0].error->code, "network");
  }

  SilentListener silent;
};

}  // namespace

TEST_F(SilentServer, ACycleIsWorkingFromItsFirstRequestToItsEnd) {
  auto service = start_on_silent();
  std::thread cycle([&] {
    run_cycle(
        *service, [] { return false; }, 1'750'000'600);
  });
  // The first request is taken and never answered: what the page saw by then.
  const bool asked = eventually([&] { return silent.accepted() >= 1; }, 60);
  const auto before_answer = sink->seen();
  silent.hang_up();  // every request from here on fails at once
  cycle.join();
  ASSERT_TRUE(asked);
  ASSERT_FALSE(before_answer.empty());
  EXPECT_TRUE(before_answer.front().working);
  EXPECT_FALSE(before_answer.front().next_run);  // none while a cycle runs

  expect_failed_cycle_end(service->status());
  EXPECT_FALSE(sink->seen().back().working);
}

// Left alone, each request ends at the transport's time limit, and so does
// the cycle: working cannot stay true.
TEST_F(SilentServer, TheTimeLimitsEndACycleThatNobodyAnswers) {
  api::AgentOptions http;
  http.connect = std::chrono::milliseconds(500);
  http.total = std::chrono::milliseconds(800);
  auto service = start_on_silent(http);
  run_cycle(
      *service, [] { return false; }, 1'750'000'600);
  EXPECT_GE(silent.accepted(), 3);  // choice, profiles, the line's latest version
  expect_failed_cycle_end(service->status());
  EXPECT_FALSE(sink->seen().back().working);
}

namespace {

class PendingChange : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    api::ApiClient c = api::api_client_new(server.url(), std::nullopt);
    c.machine = "setup";
    ASSERT_TRUE(api::post_register(c, "ana", "ana@example.com", "password1", "pc", {}));
    computer.client.options(R"({"hotkeyOptions": {"attack": "F1"}})");
  }

  // The user (or the game) changes the hotkey, and the watcher has told the
  // line by the time this returns.
  static void edit(Line& line, Computer& computer, const std::string& hotkey) {
    const auto seen = line.queue->taken(WorkMessage::Kind::Changed);
    replace_client_file(computer.client, "conf/clientoptions.json",
                        R"({"hotkeyOptions": {"attack": ")" + hotkey + "\"}}");
    line.changes_seen(seen);
  }

  devserver::Server server;
  platform::ManualClock clock{1'750'000'000'000'000'000, 5'000'000'000};
  Computer computer{"pending"};
};

std::int64_t seconds_at(std::int64_t from_start) { return 1'750'000'000 + from_start; }

using Result = engine::Outcome::Kind;

}  // namespace

TEST_F(PendingChange, ShownAtOnceKeptThroughAFailedCycleClearedByASavingOne) {
  Line line(computer, server.url(), clock, "ana");
  Status st = line.service->status();
  // The first cycle ran at start and saved; the period's cycle comes next.
  EXPECT_FALSE(st.pending);
  EXPECT_FALSE(st.working);
  EXPECT_EQ(st.next_run, seconds_at(600));

  const auto published = line.sink->count();
  auto seen = line.queue->taken(WorkMessage::Kind::Changed);
  replace_client_file(computer.client, "conf/clientoptions.json",
                      R"({"hotkeyOptions": {"attack": "F2"}})");
  line.changes_seen(seen);
  ASSERT_EQ(line.sink->count(), published + 1);
  st = line.sink->seen().back();
  EXPECT_TRUE(st.pending);
  EXPECT_FALSE(st.working);
  EXPECT_EQ(st.next_run, seconds_at(10));  // the quiet time's end

  // Each later change of the burst moves the due time, and the page is
  // told; within the same second there is nothing new to tell.
  line.advance(2 * kSecond);
  edit(line, computer, "F3");
  ASSERT_EQ(line.sink->count(), published + 2);
  EXPECT_EQ(line.sink->seen().back().next_run, seconds_at(12));
  EXPECT_TRUE(line.sink->seen().back().pending);
  edit(line, computer, "F4");
  EXPECT_EQ(line.sink->count(), published + 2);
  EXPECT_EQ(line.service->status().next_run, seconds_at(12));

  // The server fails the cycle: the change is still not saved.
  devserver::Scripted down;
  down.status = 503;
  down.body = "busy";
  server.script("GET", "/api/v1/lines/live/latest", down);
  line.advance(10 * kSecond);
  st = line.service->status();
  ASSERT_EQ(st.installs.size(), 1u);
  EXPECT_TRUE(st.installs[0].error);
  EXPECT_TRUE(st.pending);
  EXPECT_FALSE(st.working);
  EXPECT_EQ(st.next_run, seconds_at(12 + 600));

  server.clear_scripts();
  line.service->save_now();
  line.settle();
  st = line.service->status();
  EXPECT_FALSE(st.installs[0].error);
  EXPECT_EQ(st.installs[0].last->kind, engine::Outcome::Kind::Saved);
  EXPECT_FALSE(st.pending);
  EXPECT_EQ(st.next_run, seconds_at(12 + 600));  // RunNow came at the same instant
}

// Going back is refused while the client runs: nothing was done and nothing
// waits, so the status is left as it was and no notice is raised; the
// answer alone says so, to the screen that asked.
TEST_F(PendingChange, AGoBackRefusedWhileTheClientRunsLeavesTheStatusAsItWas) {
  Line line(computer, server.url(), clock, "ana");
  const auto first = line.service->status().installs[0].last;
  ASSERT_TRUE(first && first->kind == Result::Saved);
  computer.client_running = true;
  line.advance(30 * kSecond);
  ASSERT_TRUE(line.service->status().client_open);

  const auto published = line.sink->count();
  auto answer = send_and_wait(*line.service, GoBack{client::Channel::Live, first->version});
  ASSERT_TRUE(answer) << answer.error().code;
  EXPECT_EQ((*answer)["outcome"], "waiting_client");
  line.settle();
  EXPECT_EQ(line.sink->count(), published);
  EXPECT_EQ(line.service->status().installs[0].last->kind, Result::Saved);

  // Once the client closes, its cycle finds nothing to bring in or save.
  computer.client_running = false;
  line.advance(30 * kSecond);
  const Status st = line.service->status();
  EXPECT_FALSE(st.client_open);
  EXPECT_EQ(st.installs[0].last->kind, Result::Saved);
  EXPECT_FALSE(st.installs[0].needs_choice);
  EXPECT_FALSE(st.pending);
}
