/*
 * Checks that the process list includes the running test with its right path and name, and that a
 * walk can be cut short.
 */
#include "platform/processes.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

using namespace orvel::platform;

TEST(Processes, SnapshotHoldsThisProcess) {
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  bool seen = false;
  for (const auto& p : process_snapshot()) {
    if (p.pid != ::getpid()) continue;
    seen = true;
    ASSERT_TRUE(p.exe);
    EXPECT_EQ(*p.exe, self.string());
    EXPECT_EQ(p.name, self.filename().string());
  }
  EXPECT_TRUE(seen);

  // The visitor can stop the walk early.
  int visited = 0;
  // Returns true at the first process (1 < 2) and false at the second (2 < 2), so the count stays
  // at 2.
  for_each_process([&](const ProcessInfo&) { return ++visited < 2; });
  EXPECT_EQ(visited, 2);
}
