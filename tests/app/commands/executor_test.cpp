// The one executor of every command call: a job that finds no idle thread
// gets one of its own, a few idle threads wait for the next jobs and end
// after a while, and stopping abandons the queued jobs. Needs nothing but
// the executor, so it also runs under ThreadSanitizer on its own.
#include "app/commands/executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace orvel::commands {
namespace {

using std::chrono::milliseconds;

TEST(Executor, EachWaitingJobGetsAThreadOfItsOwn) {
  Executor pool;
  constexpr int kJobs = 100;
  std::latch all_running(kJobs);
  std::latch release(1);
  for (int i = 0; i < kJobs; ++i)
    ASSERT_TRUE(pool.submit({[&] {
                               all_running.count_down();
                               release.wait();
                             },
                             nullptr}));
  all_running.wait();  // would hang with fewer threads than waiting jobs
  EXPECT_EQ(pool.threads(), static_cast<std::size_t>(kJobs));
  release.count_down();
}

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

TEST(Executor, KeepsNoMoreThanItsIdleThreadsAndTheyTakeTheNextJobs) {
  ExecutorOptions options;
  options.max_idle = 2;
  options.idle_time = std::chrono::seconds(60);
  Executor pool(options);
  std::latch all_running(6);
  std::latch release(1);
  for (int i = 0; i < 6; ++i)
    ASSERT_TRUE(pool.submit({[&] {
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
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(pool.submit({[&] { done.count_down(); }, nullptr}));
  done.wait();
  EXPECT_EQ(pool.threads(), 2u);
}

TEST(Executor, IdleThreadsEndAfterTheirTimeAndALaterJobStartsOneAgain) {
  ExecutorOptions options;
  options.idle_time = milliseconds(20);
  Executor pool(options);
  std::latch first(1);
  ASSERT_TRUE(pool.submit({[&] { first.count_down(); }, nullptr}));
  first.wait();
  EXPECT_TRUE(pool.wait_for_threads(0, std::chrono::seconds(30)));
  std::latch later(1);
  ASSERT_TRUE(pool.submit({[&] { later.count_down(); }, nullptr}));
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
    ASSERT_TRUE(pool.submit({[&] {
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
  EXPECT_FALSE(pool.submit({[&] { ++ran; }, nullptr}));
  release.count_down();
  stopper.join();
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(pool.threads(), 0u);
}

}  // namespace
}  // namespace orvel::commands
