#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace orvel::platform;

TEST(AtomicFile, ReplacesWholeFileAndLeavesNoTemporary) {
  fs::path dir = fs::path(std::getenv("ORVEL_TEST_TMP") ? std::getenv("ORVEL_TEST_TMP") : "/tmp") /
                 "atomic_file";
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto target = dir / "state.json";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  ASSERT_TRUE(write_file_atomic(target, "new content"));
  EXPECT_EQ(*read_file(target), "new content");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  ASSERT_TRUE(write_file_atomic(dir / "secret", "t", {.sync_folder = false, .mode = 0600}));
  EXPECT_EQ(fs::status(dir / "secret").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A folder that does not exist is an error, not a crash.
  EXPECT_FALSE(write_file_atomic(dir / "missing" / "x", "y"));
  EXPECT_FALSE(read_file(dir / "nope"));
}
