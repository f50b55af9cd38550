// The executor a lane of command calls runs on: a job that finds no idle thread
// gets one of its own up to the cap, then a place in a bounded queue, else
// is refused as busy; a few idle threads wait for the next jobs and end
// after a while, and stopping abandons the queued jobs. Needs nothing but
// the executor, so it also runs under ThreadSanitizer on its own.
#include "app/commands/executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>

namespace orvel::commands {
namespace {

using std::chrono::milliseconds;

using Submitted = Executor::Submitted;

// Waits up to 30 s for `done`.
template <class F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

TEST(Executor, EachWaitingJobGetsAThreadOfItsOwnUpToTheCap) {
  ExecutorOptions options;
  options.max_threads = 8;
  Executor pool(options);
  constexpr int kJobs = 20;
  std::latch running(8);
  std::latch release(1);
  std::atomic<int> ran{0};
  for (int i = 0; i < kJobs; ++i)
    ASSERT_EQ(Submitted::Taken, pool.submit({[&] {
                                               running.count_down();
                                               release.wait();
                                               ++ran;
                                             },
                                             nullptr}));
  running.wait();  // would hang with fewer threads than the cap
  EXPECT_EQ(pool.threads(), 8u);
  EXPECT_EQ(pool.queued(), static_cast<std::size_t>(kJobs - 8));
  release.count_down();
  // The threads that are done take the queued jobs.
  EXPECT_TRUE(eventually([&] { return ran == kJobs; }));
  EXPECT_LE(pool.threads(), 8u);
}

TEST(Executor, AJobThatFindsNoThreadAndNoPlaceInTheQueueIsBusy) {
  ExecutorOptions options;
  options.max_threads = 1;
  options.max_queued = 2;
  Executor pool(options);
  std::latch started(1);
  std::latch release(1);
  std::atomic<int> ran{0}, abandoned{0};
  auto job = [&]() -> Executor::Job {
    return {[&] {
              started.count_down();
              release.wait();
              ++ran;
            },
            [&] { ++abandoned; }};
  };
  ASSERT_EQ(pool.submit(job()), Submitted::Taken);
  started.wait();
  EXPECT_EQ(pool.submit(job()), Submitted::Taken);
  EXPECT_EQ(pool.submit(job()), Submitted::Taken);
  // Not kept: it never runs and is never abandoned.
  EXPECT_EQ(pool.submit(job()), Submitted::Busy);
  EXPECT_EQ(pool.queued(), 2u);
  release.count_down();
  ASSERT_TRUE(eventually([&] { return ran == 3 && pool.queued() == 0; }));
  // With room again, a job is taken.
  EXPECT_EQ(pool.submit(job()), Submitted::Taken);
  ASSERT_TRUE(eventually([&] { return ran == 4; }));
  pool.stop();
  EXPECT_EQ(abandoned.load(), 0);
}

// A job withdrawn while it waits for a thread leaves its place at once and
// is neither run nor abandoned; one that started cannot be withdrawn.
TEST(Executor, AJobWithdrawnFromTheQueueNeverRunsAndFreesItsPlace) {
  ExecutorOptions options;
  options.max_threads = 1;
  options.max_queued = 1;
  Executor pool(options);
  std::latch started(1);
  std::latch release(1);
  std::atomic<int> ran{0}, abandoned{0};
  auto job = [&](std::function<void()> first) -> Executor::Job {
    return {[&, first] {
              if (first) first();
              ++ran;
            },
            [&] { ++abandoned; }};
  };
  Executor::Ticket running = 0, queued = 0;
  ASSERT_EQ(pool.submit(job([&] {
                          started.count_down();
                          release.wait();
                        }),
                        &running),
            Submitted::Taken);
  started.wait();
  ASSERT_EQ(pool.submit(job(nullptr), &queued), Submitted::Taken);
  EXPECT_NE(queued, running);
  EXPECT_FALSE(pool.withdraw(running));
  EXPECT_TRUE(pool.withdraw(queued));
  EXPECT_FALSE(pool.withdraw(queued));
  EXPECT_EQ(pool.queued(), 0u);
  EXPECT_EQ(pool.submit(job(nullptr)), Submitted::Taken);  // the place it left
  release.count_down();
  ASSERT_TRUE(eventually([&] { return ran == 2 && pool.queued() == 0; }));
  pool.stop();
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(abandoned.load(), 0);
}

TEST(Executor, KeepsNoMoreThanItsIdleThreadsAndTheyTakeTheNextJobs) {
  ExecutorOptions options;
  options.max_idle = 2;
  options.idle_time = std::chrono::seconds(60);
  Executor pool(options);
  std::latch all_running(6);
  std::latch release(1);
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(Submitted::Taken, pool.submit({[&] {
                                               all_running.count_down();
                                               release.wait();
                                             },
                                             nullptr}));
  all_running.wait();
  EXPECT_EQ(pool.threads(), 6u);
  release.count_down();
  // Beyond the idle ones, the threads end as soon as their job is done.
  ASSERT_TRUE(eventually([&] { return pool.threads() == 2 && pool.idle() == 2; }));
  std::latch done(2);
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(Submitted::Taken, pool.submit({[&] { done.count_down(); }, nullptr}));
  done.wait();
  EXPECT_EQ(pool.threads(), 2u);
}

TEST(Executor, IdleThreadsEndAfterTheirTimeAndALaterJobStartsOneAgain) {
  ExecutorOptions options;
  options.idle_time = milliseconds(20);
  Executor pool(options);
  std::latch first(1);
  ASSERT_EQ(Submitted::Taken, pool.submit({[&] { first.count_down(); }, nullptr}));
  first.wait();
  EXPECT_TRUE(pool.wait_for_threads(0, std::chrono::seconds(30)));
  std::latch later(1);
  ASSERT_EQ(Submitted::Taken, pool.submit({[&] { later.count_down(); }, nullptr}));
  later.wait();
}

TEST(Executor, ACapQueuesBeyondItAndStoppingAbandonsTheQueue) {
  ExecutorOptions options;
  options.max_threads = 2;
  Executor pool(options);
  std::latch started(2);
  std::latch release(1);
  std::atomic<int> ran{0}, abandoned{0};
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(Submitted::Taken, pool.submit({[&] {
                                               started.count_down();
                                               release.wait();
                                               ++ran;
                                             },
                                             [&] { ++abandoned; }}));
  started.wait();
  EXPECT_EQ(pool.threads(), 2u);
  EXPECT_EQ(pool.queued(), 3u);
  std::thread stopper([&] { pool.stop(); });
  // The queued jobs are given up at once; the running ones finish.
  while (abandoned < 3) std::this_thread::yield();
  EXPECT_EQ(pool.submit({[&] { ++ran; }, nullptr}), Submitted::Stopped);
  release.count_down();
  stopper.join();
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(pool.threads(), 0u);
}

}  // namespace
}  // namespace orvel::commands
