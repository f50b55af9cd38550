// The work line's loop in virtual time: a scripted receiver hands it
// messages at set instants and moves the clock to each deadline, and the
// actions record what ran when.
#include "service/work_line.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "tests/service/line_answer.hpp"

using namespace orvel;
using namespace orvel::service;

namespace {

constexpr std::int64_t s = kSecond;
constexpr std::int64_t kStart = 1000 * s;

struct Step {
  std::int64_t at;  // seconds after the start
  WorkMessage message;
};

// Hands out the script's messages at their instants; between them the wait
// times out at the loop's deadline. Stops the loop once the deadline passes
// `end`.
class ScriptedReceiver final : public WorkReceiver {
 public:
  ScriptedReceiver(platform::ManualClock& clock, std::vector<Step> steps, std::int64_t end)
      : clock_(clock), steps_(steps.begin(), steps.end()), end_(kStart + end * s) {}

  Received receive(std::int64_t deadline) override {
    ++turns;
    const std::int64_t now = clock_.steady_nanos();
    if (!steps_.empty()) {
      const std::int64_t at = kStart + steps_.front().at * s;
      if (at <= now || at < deadline) {
        if (at > now) clock_.advance(at - now);
        WorkMessage m = std::move(steps_.front().message);
        steps_.pop_front();
        return m;
      }
    }
    if (deadline > end_) return WorkMessage{WorkMessage::Kind::Stop};
    if (deadline > now) clock_.advance(deadline - now);
    return TimedOut{};
  }

  int turns = 0;

 private:
  platform::ManualClock& clock_;
  std::deque<Step> steps_;
  std::int64_t end_;
};

class RecordingActions final : public LineActions {
 public:
  explicit RecordingActions(platform::ManualClock& clock) : clock_(clock) {}

  bool client_running() override {
    polls.push_back(now());
    return running_at ? running_at(now()) : false;
  }
  void client_seen(bool running) override {
    if (running != open) status.push_back({now(), running});
    open = running;
  }
  bool run_cycle(std::int64_t next_due) override {
    cycles.push_back(now());
    order.push_back("cycle");
    cycle_dues.push_back((next_due - kStart) / s);
    if (cycle_takes) clock_.advance(cycle_takes * s);
    if (cycle_ends.empty()) return true;
    const bool ended = cycle_ends.front();
    cycle_ends.pop_front();
    return ended;
  }
  void change_seen(std::int64_t next_due) override {
    change_dues.push_back((next_due - kStart) / s);
  }
  LineAnswer handle(const LineRequest&) override {
    asks.push_back(now());
    order.push_back("ask");
    return json::Value("done");
  }

  std::int64_t now() const { return (clock_.steady_nanos() - kStart) / s; }

  std::function<bool(std::int64_t)> running_at;
  std::int64_t cycle_takes = 0;
  std::deque<bool> cycle_ends;  // cycle by cycle: false gives up for a request
  std::vector<std::int64_t> polls, cycles, asks, cycle_dues, change_dues;
  std::vector<std::string> order;
  std::vector<std::pair<std::int64_t, bool>> status;
  bool open = false;

 private:
  platform::ManualClock& clock_;
};

struct LineRun {
  std::vector<std::int64_t> polls, cycles, asks;
  std::vector<std::pair<std::int64_t, bool>> status;
  // When the next cycle falls due, as handed on after each cycle and each
  // change seen.
  std::vector<std::int64_t> cycle_dues, change_dues;
};

LineRun drive(std::vector<Step> steps, std::int64_t end,
              std::function<bool(std::int64_t)> running_at = {}, std::int64_t cycle_takes = 0) {
  platform::ManualClock clock(0, kStart);
  RecordingActions actions(clock);
  actions.running_at = std::move(running_at);
  actions.cycle_takes = cycle_takes;
  ScriptedReceiver receiver(clock, std::move(steps), end);
  run_line(actions, receiver, clock);
  return {actions.polls,  actions.cycles,     actions.asks,
          actions.status, actions.cycle_dues, actions.change_dues};
}

WorkMessage changed() { return {WorkMessage::Kind::Changed}; }
WorkMessage run_now() { return {WorkMessage::Kind::RunNow}; }
// A request whose body the recording actions do not run.
LineRequest request() {
  return [](const LineCall&) -> LineAnswer { return json::Value("not run"); };
}
WorkMessage ask() { return {WorkMessage::Kind::Ask, request(), nullptr}; }

std::vector<std::int64_t> every(std::int64_t from, std::int64_t to, std::int64_t step) {
  std::vector<std::int64_t> out;
  for (std::int64_t t = from; t <= to; t += step) out.push_back(t);
  return out;
}

}  // namespace

TEST(WorkLine, StartsWithAPollAndACycleThenPollsEveryThirtySeconds) {
  LineRun r = drive({}, 100);
  EXPECT_EQ(r.polls, every(0, 90, 30));
  EXPECT_EQ(r.cycles, std::vector<std::int64_t>{0});
}

TEST(WorkLine, ABurstOfChangesRunsOneCycleTenSecondsAfterTheLast) {
  std::vector<Step> burst;
  for (std::int64_t t = 100; t <= 160; t += 2) burst.push_back({t, changed()});
  LineRun r = drive(std::move(burst), 200);
  EXPECT_EQ(r.cycles, (std::vector<std::int64_t>{0, 170}));
  // The polls keep their 30 s rhythm through the burst.
  EXPECT_EQ(r.polls, every(0, 180, 30));
}

TEST(WorkLine, ThePeriodFallsDueDuringABurstAndCountsFromTheCycleStart) {
  std::vector<Step> burst;
  for (std::int64_t t = 590; t <= 620; t += 2) burst.push_back({t, changed()});
  // Each cycle takes 45 s: the next period still counts from its start.
  LineRun r = drive(std::move(burst), 1300, {}, 45);
  ASSERT_GE(r.cycles.size(), 3u);
  EXPECT_EQ(r.cycles[0], 0);
  EXPECT_EQ(r.cycles[1], 600);  // the period, in the middle of the burst
  // The burst goes on during that cycle; its last change is at 620, seen
  // when the cycle ends at 645, so the quiet time runs from there.
  EXPECT_EQ(r.cycles[2], 655);
  EXPECT_EQ(r.cycles[3], 1255);  // 600 s after the previous cycle began
}

TEST(WorkLine, HandsOnWhenTheNextCycleFallsDueLeavingOutThePoll) {
  LineRun r = drive({{100, changed()}, {705, changed()}}, 800);
  EXPECT_EQ(r.cycles, (std::vector<std::int64_t>{0, 110, 710}));
  // After each cycle: 600 s after it began.
  EXPECT_EQ(r.cycle_dues, (std::vector<std::int64_t>{600, 710, 1310}));
  // After a change: the quiet time's end, or the period's when it is sooner.
  EXPECT_EQ(r.change_dues, (std::vector<std::int64_t>{110, 710}));
}

TEST(WorkLine, RunNowRunsAtOnceAndClearsThePendingChange) {
  LineRun r = drive({{100, changed()}, {105, run_now()}}, 200);
  EXPECT_EQ(r.cycles, (std::vector<std::int64_t>{0, 105}));
}

TEST(WorkLine, ARequestKeepsAPendingChangePending) {
  LineRun r = drive({{100, changed()}, {104, ask()}}, 200);
  EXPECT_EQ(r.asks, std::vector<std::int64_t>{104});
  EXPECT_EQ(r.cycles, (std::vector<std::int64_t>{0, 110}));
}

// A cycle that gave up for a request waiting behind it comes again as soon
// as the request is done, and the timers run on from there.
TEST(WorkLine, ACycleGivenUpForARequestRunsAgainRightAfterIt) {
  platform::ManualClock clock(0, kStart);
  RecordingActions actions(clock);
  actions.cycle_ends = {true, false};  // the one at start ends, the next gives up
  ScriptedReceiver receiver(clock, {{100, run_now()}, {100, ask()}}, 800);
  run_line(actions, receiver, clock);
  EXPECT_EQ(actions.order, (std::vector<std::string>{"cycle", "cycle", "ask", "cycle", "cycle"}));
  EXPECT_EQ(actions.cycles, (std::vector<std::int64_t>{0, 100, 100, 700}));
  EXPECT_EQ(actions.asks, std::vector<std::int64_t>{100});
}

TEST(WorkLine, ClientClosingRunsACycleInThatTurnAndOpeningOnlyPublishes) {
  // Open from 40 s to 100 s: seen open at the 60 s poll, closed at 120 s.
  LineRun r = drive({}, 200, [](std::int64_t t) { return t >= 40 && t < 100; });
  EXPECT_EQ(r.status, (std::vector<std::pair<std::int64_t, bool>>{{60, true}, {120, false}}));
  EXPECT_EQ(r.cycles, (std::vector<std::int64_t>{0, 120}));
}

TEST(WorkLine, AClientRunningAtStartStillGetsTheFirstCycle) {
  LineRun r = drive({}, 50, [](std::int64_t) { return true; });
  EXPECT_EQ(r.status, (std::vector<std::pair<std::int64_t, bool>>{{0, true}}));
  EXPECT_EQ(r.cycles, std::vector<std::int64_t>{0});
}

TEST(WorkLine, APollThatFellDueDuringALongCycleRunsRightAfterIt) {
  LineRun r = drive({}, 100, {}, 70);
  // The cycle at 0 ends at 70; the poll due at 30 runs at once after it.
  EXPECT_EQ(r.polls, (std::vector<std::int64_t>{0, 70, 100}));
}

// The channel itself, with a real thread: requests never hang.
TEST(WorkQueue, StopAnswersQueuedAndLaterRequestsStopped) {
  platform::ManualClock clock(0, kStart);
  auto queue = std::make_shared<WorkQueue>(clock);
  auto first = service::testing::awaited_reply();
  auto behind = service::testing::awaited_reply();
  queue->send({WorkMessage::Kind::Stop});
  queue->send({WorkMessage::Kind::Ask, request(), std::move(first.sender)});
  queue->send({WorkMessage::Kind::Ask, request(), std::move(behind.sender)});
  // The line takes the Stop and closes.
  auto got = queue->receive(kStart);
  ASSERT_TRUE(std::holds_alternative<WorkMessage>(got));
  EXPECT_EQ(std::get<WorkMessage>(got).kind, WorkMessage::Kind::Stop);
  queue->close();
  EXPECT_EQ(first.answer.get().error().code, "stopped");
  EXPECT_EQ(behind.answer.get().error().code, "stopped");
  auto late = service::testing::awaited_reply();
  EXPECT_EQ(queue->send({WorkMessage::Kind::Ask, request(), std::move(late.sender)}), Sent::Gone);
  EXPECT_EQ(late.answer.get().error().code, "stopped");
}

// A request that needs no server gives up the waits of the cycle under way,
// also when it waits already as the cycle begins; one that needs the server
// gives nothing up, for it would only wait on the server itself.
TEST(WorkQueue, OnlyARequestThatNeedsNoServerGivesUpACyclesWaits) {
  platform::ManualClock clock(0, kStart);
  WorkQueue queue(clock);
  auto reads = [] { return std::make_shared<api::CallCancel>(api::CallCancel::Reach::Reads); };
  auto cycle = reads();
  queue.cycle_runs(cycle);
  queue.send({WorkMessage::Kind::Ask, request(), nullptr, true});
  queue.send({WorkMessage::Kind::RunNow});
  EXPECT_FALSE(cycle->cancelled());
  queue.send({WorkMessage::Kind::Ask, request(), nullptr, false});
  EXPECT_TRUE(cycle->cancelled());
  queue.cycle_runs(nullptr);

  auto next = reads();
  queue.cycle_runs(next);
  EXPECT_TRUE(next->cancelled());
  queue.cycle_runs(nullptr);
  while (queue.queued() > 0) (void)queue.receive(kStart);
  auto after = reads();
  queue.cycle_runs(after);
  EXPECT_FALSE(after->cancelled());
}

TEST(WorkQueue, AnAnswerReachesTheRequesterAcrossThreads) {
  auto queue = std::make_shared<WorkQueue>();
  std::thread line([&] {
    platform::ManualClock clock(0, kStart);
    RecordingActions actions(clock);
    // Real time, but nothing here waits for a deadline: the first turn's
    // checks are due at once and the request and Stop follow.
    run_line(actions, *queue, platform::system_clock());
  });
  auto reply = service::testing::awaited_reply();
  queue->send({WorkMessage::Kind::Ask, request(), std::move(reply.sender)});
  auto answer = reply.answer.get();
  queue->send({WorkMessage::Kind::Stop});
  line.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, json::Value("done"));
}
