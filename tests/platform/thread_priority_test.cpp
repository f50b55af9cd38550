/*
 * Lowers the priority of a short-lived thread, reads its nice value and I/O priority back from the
 * kernel, and checks that the test's own thread kept its nice value.
 */
#include "platform/thread_priority.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace orvel::platform {
namespace {

struct Seen {
  bool accepted = false;
  int nice = 0;
  long ioprio = 0;
};

Seen priority_of_a_thread() {
  Seen seen;
  // Joined before the return, so the writes made through the reference are complete.
  std::thread([&] {
    seen.accepted = set_background_priority();
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    seen.nice = ::getpriority(PRIO_PROCESS, tid);
    seen.ioprio = ::syscall(SYS_ioprio_get, 1, static_cast<int>(tid));
  }).join();
  return seen;
}

TEST(ThreadPriority, LowersOnlyTheCallingThread) {
  const int before = ::getpriority(PRIO_PROCESS, 0);
  Seen seen = priority_of_a_thread();
  EXPECT_TRUE(seen.accepted);
  EXPECT_EQ(seen.nice, 10);
  // The class sits above 13 bits of priority data: 24576 >> 13 is 3.
  EXPECT_EQ(seen.ioprio >> 13, 3);  // the idle class
  // The test's own thread (and so the process's other threads) keep theirs.
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))), before);
}

}  // namespace
}  // namespace orvel::platform
