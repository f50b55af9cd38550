// What the status says while the service works: working from a cycle's
// first request, also on a server that never answers; a change in the
// client folder shown as pending, with the time of the next cycle, until a
// cycle saves it; the program's own writes in the folder shown for what
// they are; a go-back refused while the client runs leaving it as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "core/client/sha256.hpp"
#include "core/engine/undo_entries.hpp"
#include "service/sync_cycle.hpp"
#include "service/work_line.hpp"
#include "tests/service/line_answer.hpp"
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
    options.client_probe = [] { return false; };  // whatever runs on this machine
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
    service->publish([](ServiceState& st) { note_pending(st, PendingFrom::Change); });
    sink->clear();
    return service;
  }

  // `code`: "network" for a server that hung up, "timeout" for one that
  // took the requests and never answered.
  static void expect_failed_cycle_end(const Status& st, const std::string& code) {
    EXPECT_FALSE(st.working);
    EXPECT_TRUE(st.pending);  // nothing was saved
    EXPECT_EQ(st.pending_from, PendingFrom::Change);
    EXPECT_EQ(st.next_run, 1'750'000'600);
    EXPECT_TRUE(st.last_run);
    ASSERT_EQ(st.installs.size(), 1u);
    ASSERT_TRUE(st.installs[0].error);
    EXPECT_EQ(st.installs[0].error->code, code);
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

  expect_failed_cycle_end(service->status(), "network");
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
  expect_failed_cycle_end(service->status(), "timeout");
  EXPECT_FALSE(sink->seen().back().working);
}

// An undo needs no server: with the line's cycle waiting on a server that
// never answers, the cycle gives that wait up, records nothing of it, and
// comes again after the undo.
TEST_F(SilentServer, AnUndoDoesNotWaitBehindACycleWaitingOnTheServer) {
  api::AgentOptions http;  // nothing here ends by its time limit
  http.connect = std::chrono::minutes(10);
  http.total = std::chrono::minutes(10);
  auto service = start_on_silent(http);
  auto queue = start_work_line(service, LineEnv{[] { return false; }, &clock});
  ASSERT_TRUE(eventually([&] { return silent.accepted() >= 1; }));
  ASSERT_TRUE(service->status().working);

  auto undo = awaited_reply();
  send_request(*service, line_request(undo_body, client::Channel::Live), undo.sender,
               asks_server<UndoBody>());
  // A bound for a hung test only: the server holds the cycle for minutes.
  ASSERT_EQ(undo.answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto answer = undo.answer.get();
  ASSERT_TRUE(answer) << answer.error().code;
  EXPECT_EQ((*answer)["undone"], false);

  // The cycle comes again and waits on the server with a request of its own.
  ASSERT_TRUE(eventually([&] { return silent.accepted() >= 2; }, 60));
  Status st = service->status();
  EXPECT_TRUE(st.working);
  ASSERT_EQ(st.installs.size(), 1u);
  EXPECT_FALSE(st.installs[0].error);  // the wait given up is no failure
  EXPECT_TRUE(st.pending);
  EXPECT_FALSE(st.last_run);

  silent.hang_up();
  service->stop();
  ASSERT_TRUE(eventually([&] { return queue->closed(); }));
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

  bool client_holds(const std::string& hotkey) {
    return computer.client.read("conf/clientoptions.json").find('"' + hotkey + '"') !=
           std::string::npos;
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
  EXPECT_EQ(st.pending_from, PendingFrom::Change);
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
  EXPECT_FALSE(st.pending_from);
  EXPECT_EQ(st.next_run, seconds_at(12 + 600));  // RunNow came at the same instant
}

// A change made while the program was not running, and the server out of
// reach at the next start: no watcher saw it, yet it is pending from the
// first status of that start on, and stays so through the failed cycle, so
// home says the change is kept here rather than only when the next try is.
TEST_F(PendingChange, AChangeMadeWhileNotRunningIsPendingFromTheStart) {
  {
    Line first(computer, server.url(), clock, "ana");
    ASSERT_FALSE(first.service->status().pending);
  }
  computer.client.options(R"({"hotkeyOptions": {"attack": "F9"}})");
  devserver::Scripted down;
  down.status = 503;
  down.body = "busy";
  server.script("GET", "/api/v1/lines/live/latest", down);

  Line line(computer, server.url(), clock, "ana");
  const auto seen = line.sink->seen();
  const auto cycle =
      std::find_if(seen.begin(), seen.end(), [](const Status& s) { return s.working; });
  ASSERT_NE(cycle, seen.end());
  EXPECT_TRUE(cycle->pending) << "pending before the first cycle asked the server anything";
  EXPECT_EQ(cycle->pending_from, PendingFrom::Change);
  Status st = line.service->status();
  ASSERT_TRUE(st.installs[0].error);
  EXPECT_TRUE(st.pending);

  // Back as it was synced: nothing waits at the next start.
  line.stop();
  computer.client.options(R"({"hotkeyOptions": {"attack": "F1"}})");
  Line again(computer, server.url(), clock, "ana");
  EXPECT_FALSE(again.service->status().pending);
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
  auto answer = wait_for_answer(*line.service, go_back_body, client::Channel::Live, first->version);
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

// A go-back's version is saved with it: the watcher's events of its writes
// are no change, start no quiet time and bring no cycle. A change the user
// makes a moment later is one.
TEST_F(PendingChange, AGoBacksOwnWritesAreSavedButTheUsersNextChangeIsNot) {
  Line line(computer, server.url(), clock, "ana");
  const std::int64_t first = line.service->status().installs[0].last->version;
  edit(line, computer, "F2");
  line.advance(10 * kSecond);
  const Status before = line.service->status();
  ASSERT_EQ(before.installs[0].last->kind, Result::Saved);
  ASSERT_FALSE(before.pending);

  const auto published = line.sink->count();
  const auto seen = line.queue->taken(WorkMessage::Kind::Changed);
  auto back = wait_for_answer(*line.service, go_back_body, client::Channel::Live, first);
  ASSERT_TRUE(back) << back.error().code << " " << back.error().detail;
  EXPECT_EQ((*back)["outcome"], "saved");
  EXPECT_TRUE(client_holds("F1"));
  const std::int64_t restore = line.service->status().installs[0].last->version;
  line.changes_seen(seen);  // the watcher saw the go-back's writes
  const auto statuses = line.sink->seen();
  for (std::size_t i = published; i < statuses.size(); ++i) EXPECT_FALSE(statuses[i].pending) << i;
  Status st = line.service->status();
  EXPECT_FALSE(st.pending);
  EXPECT_FALSE(st.pending_from);
  EXPECT_EQ(st.next_run, before.next_run);
  line.advance(10 * kSecond);
  EXPECT_EQ(line.service->status().last_run, before.last_run);  // no cycle came

  edit(line, computer, "F3");
  st = line.service->status();
  EXPECT_TRUE(st.pending);
  EXPECT_EQ(st.pending_from, PendingFrom::Change);
  EXPECT_EQ(st.next_run, seconds_at(30));
  line.advance(10 * kSecond);
  st = line.service->status();
  EXPECT_FALSE(st.pending);
  EXPECT_EQ(st.installs[0].last->kind, Result::Saved);
  EXPECT_NE(st.installs[0].last->version, restore);
}

// A go-back that sends a file of its own (the options it writes are laid
// out anew, in another order than the game's) ends its progress with it:
// the status shows no sending once the answer came.
TEST_F(PendingChange, AGoBacksSendingEndsWithIt) {
  replace_client_file(computer.client, "conf/clientoptions.json",
                      R"({"options": {"fullscreen": false}, "hotkeyOptions": {"attack": "F1"}})");
  Line line(computer, server.url(), clock, "ana");
  const std::int64_t first = line.service->status().installs[0].last->version;
  auto seen = line.queue->taken(WorkMessage::Kind::Changed);
  replace_client_file(computer.client, "conf/clientoptions.json",
                      R"({"options": {"fullscreen": true}, "hotkeyOptions": {"attack": "F2"}})");
  line.changes_seen(seen);
  line.advance(10 * kSecond);
  ASSERT_FALSE(line.service->status().activity);

  const auto published = line.sink->count();
  auto back = wait_for_answer(*line.service, go_back_body, client::Channel::Live, first);
  ASSERT_TRUE(back) << back.error().code << " " << back.error().detail;
  const auto statuses = line.sink->seen();
  bool sent = false;
  for (std::size_t i = published; i < statuses.size(); ++i) sent = sent || statuses[i].activity;
  ASSERT_TRUE(sent) << "the go-back sent nothing of its own";
  EXPECT_FALSE(line.service->status().activity);
}

// The files an undo puts back wait for the cycle after the quiet time, and
// the status says that they are what waits, until the user changes
// something too.
TEST_F(PendingChange, TheFilesAnUndoPutsBackWaitUnderTheirOwnName) {
  Line line(computer, server.url(), clock, "ana");
  const std::int64_t first = line.service->status().installs[0].last->version;
  edit(line, computer, "F2");
  line.advance(10 * kSecond);

  for (bool user_edits : {false, true}) {
    ASSERT_TRUE(wait_for_answer(*line.service, go_back_body, client::Channel::Live, first));
    ASSERT_TRUE(client_holds("F1"));
    const auto seen = line.queue->sent(WorkMessage::Kind::Changed);
    auto undone = wait_for_answer(*line.service, undo_body, client::Channel::Live);
    ASSERT_TRUE(undone) << undone.error().code;
    EXPECT_EQ((*undone)["undone"], true);
    EXPECT_TRUE(client_holds("F2"));
    // Its own change for the quiet time, and the watcher's of the write
    // (one message when the second joins the first).
    ASSERT_TRUE(
        eventually([&] { return line.queue->sent(WorkMessage::Kind::Changed) >= seen + 2; }, 10));
    line.settle();
    Status st = line.service->status();
    EXPECT_TRUE(st.pending);
    EXPECT_EQ(st.pending_from, PendingFrom::Undo);
    const std::int64_t now = engine::unix_seconds(clock);
    EXPECT_EQ(st.next_run, now + 10);  // the quiet time, as after a change
    if (user_edits) {
      edit(line, computer, "F5");
      EXPECT_EQ(line.service->status().pending_from, PendingFrom::Change);
    }
    line.advance(10 * kSecond);
    st = line.service->status();
    EXPECT_FALSE(st.pending);
    EXPECT_FALSE(st.pending_from);
    EXPECT_EQ(st.installs[0].last->kind, Result::Saved);
    EXPECT_TRUE(client_holds(user_edits ? "F5" : "F2"));
  }
}

// An undo that removes a file it had brought, with the folder it made:
// the watcher's events of the removals are the undo's own, and what waits
// is named so, not taken for a change of the user's.
TEST_F(PendingChange, TheFilesAnUndoRemovesAreItsOwnWrites) {
  computer.client.write("characterdata/2/keep.json", "kept");
  computer.client.write("characterdata/1/a.json", "a");
  Line line(computer, server.url(), clock, "ana");
  const std::int64_t first = line.service->status().installs[0].last->version;
  auto seen = line.queue->taken(WorkMessage::Kind::Changed);
  std::filesystem::remove_all(computer.client.path("characterdata/1"));
  line.changes_seen(seen);
  // The removal's events may reach the line in two messages; a second one
  // after the save would be a change of the user's waiting again.
  (void)eventually([&] { return line.queue->taken(WorkMessage::Kind::Changed) > seen + 1; }, 1);
  line.settle();
  line.advance(10 * kSecond);
  ASSERT_EQ(line.service->status().installs[0].last->kind, Result::Saved);
  ASSERT_FALSE(line.service->status().pending);

  // Back to the version with the character: its file and folder are made.
  ASSERT_TRUE(wait_for_answer(*line.service, go_back_body, client::Channel::Live, first));
  ASSERT_TRUE(std::filesystem::exists(computer.client.path("characterdata/1/a.json")));
  line.settle();
  seen = line.queue->sent(WorkMessage::Kind::Changed);
  auto undone = wait_for_answer(*line.service, undo_body, client::Channel::Live);
  ASSERT_TRUE(undone) << undone.error().code;
  ASSERT_FALSE(std::filesystem::exists(computer.client.path("characterdata/1")));
  // Its own message for the quiet time, and the watcher's of the removals.
  ASSERT_TRUE(
      eventually([&] { return line.queue->sent(WorkMessage::Kind::Changed) >= seen + 2; }, 10));
  line.settle();
  const Status st = line.service->status();
  EXPECT_TRUE(st.pending);
  EXPECT_EQ(st.pending_from, PendingFrom::Undo);
}

// A market item's files wait for the cycle that follows the apply at once;
// the watcher's events of its writes, however late, bring nothing back.
TEST_F(PendingChange, AMarketItemsFilesWaitUnderTheirNameUntilTheCycleRightAfter) {
  computer.client.mkdir("minimap");
  Line line(computer, server.url(), clock, "ana");
  const std::string bytes = "area";
  const std::string sha = client::sha256_hex(bytes);
  devserver::Scripted download;
  download.body = R"({"name": "Kit", "file_list": [{"path": "minimap/a.bin", "sha256": ")" + sha +
                  R"(", "size": 4}]})";
  server.script("POST", "/api/v1/market/12/download", download);
  devserver::Scripted blob;
  blob.body = bytes;
  server.script("GET", "/api/v1/market/blobs/" + sha, blob);

  const auto published = line.sink->count();
  const auto seen = line.queue->sent(WorkMessage::Kind::Changed);
  auto applied = wait_for_answer(*line.service, market_apply_body, std::int64_t{12},
                                 client::Channel::Live, client::ApplyOptions{});
  ASSERT_TRUE(applied) << applied.error().code << " " << applied.error().detail;
  EXPECT_EQ(computer.client.read("minimap/a.bin"), bytes);
  // Its own change for the quiet time, and at least one of the watcher's.
  ASSERT_TRUE(
      eventually([&] { return line.queue->sent(WorkMessage::Kind::Changed) >= seen + 2; }, 10));
  line.settle();

  const auto statuses = line.sink->seen();
  std::size_t waiting = statuses.size(), cycle = statuses.size();
  for (std::size_t i = published; i < statuses.size(); ++i) {
    if (waiting == statuses.size() && statuses[i].pending_from == PendingFrom::Market) waiting = i;
    if (cycle == statuses.size() && statuses[i].working) cycle = i;
  }
  ASSERT_LT(waiting, cycle);
  ASSERT_LT(cycle, statuses.size());
  for (std::size_t i = waiting; i < cycle; ++i) EXPECT_TRUE(statuses[i].pending) << i;
  const Status st = line.service->status();
  EXPECT_FALSE(st.pending);
  EXPECT_FALSE(st.pending_from);
  EXPECT_EQ(st.installs[0].last->kind, Result::Saved);
}

// An undo a crash cut short is finished at the next start, and home says
// so until the user's next step in that folder; the undo asked next is
// that one, already done, and nothing more.
TEST_F(PendingChange, AFinishedUndoIsSaidUntilTheNextStepAndIsTheUndoAskedNext) {
  std::filesystem::path entry;
  {
    Line first(computer, server.url(), clock, "ana");
    const auto profile = first.service->settings().profile;
    ASSERT_TRUE(profile);
    entry = state_dir_for(computer.data.dir(), "ana", *profile) / "live" / "undo" / "100";
  }
  const std::string old_options = R"({"hotkeyOptions": {"attack": "F8"}})";
  std::filesystem::create_directories(entry / "files" / "conf");
  std::ofstream(entry / "files" / "conf" / "clientoptions.json") << old_options;
  std::ofstream(entry / "journal.json")
      << R"({"root": ")" << computer.client.dir().string()
      << R"(", "at": 100, "created": [], "replaced": ["conf/clientoptions.json"], "deleted": []})";
  std::ofstream(entry / "undoing");

  Line line(computer, server.url(), clock, "ana");
  EXPECT_TRUE(client_holds("F8"));
  ASSERT_TRUE(line.service->status().installs[0].recovery);
  auto undone = wait_for_answer(*line.service, undo_body, client::Channel::Live);
  ASSERT_TRUE(undone) << undone.error().code;
  EXPECT_EQ((*undone)["undone"], true);
  EXPECT_TRUE(client_holds("F8"));
  EXPECT_FALSE(line.service->status().installs[0].recovery);
}
