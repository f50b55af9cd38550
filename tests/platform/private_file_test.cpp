/*
 * Checks that private data ends up in folders and files open to this user alone. The first test
 * follows the fallback folder from the runtime folder to the cache, and the second writes and
 * reads a single file. Both put something else at the expected path, such as a link, and expect a
 * refusal.
 */
#include "platform/private_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/scoped_env.hpp"

using namespace orvel;
using fixtures::ScopedEnv;
using fixtures::ScratchDir;

using fixtures::mode_of;

TEST(FallbackDataFolder, IsThisUsersOwnFolder) {
  ScratchDir runtime("runtime");
  ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.dir().string());
  auto dir = platform::fallback_data_folder();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, runtime.dir() / "orvelbackup");
  EXPECT_EQ(mode_of(*dir), 0700u);
  EXPECT_TRUE(platform::fallback_data_folder());  // found again as it is

  // A link in its place is refused, even to a folder of this user's.
  std::filesystem::remove(*dir);
  std::filesystem::create_directory(runtime.dir() / "real");
  std::filesystem::create_directory_symlink(runtime.dir() / "real", *dir);
  EXPECT_FALSE(platform::fallback_data_folder());
  // Removes the link itself and leaves "real" alone, which frees the name for the next case.
  std::filesystem::remove(*dir);

  // Only root can give a folder to another user, so other users skip this case.
  if (::geteuid() == 0) {
    std::filesystem::create_directory(*dir);
    ASSERT_EQ(::chown(dir->c_str(), 65534, 65534), 0);
    EXPECT_FALSE(platform::fallback_data_folder());  // someone else made it first
  }

  // Without a runtime folder: the user's cache, never /tmp.
  ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
  // This folder does not exist yet, so the call has to make it as well as the one inside.
  ScopedEnv cache("XDG_CACHE_HOME", (runtime.dir() / "cache").string());
  auto cached = platform::fallback_data_folder();
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, runtime.dir() / "cache" / "orvelbackup");
  EXPECT_EQ(mode_of(*cached), 0700u);
}

TEST(PrivateFile, WritesPrivatelyAndRefusesLinks) {
  ScratchDir scratch("private");
  const auto file = scratch.dir() / "a" / "b" / "secret";
  ASSERT_TRUE(platform::write_private_file(file, "x"));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  EXPECT_EQ(platform::read_private_file(file), "x");
  std::filesystem::remove(file);
  std::filesystem::create_symlink(scratch.dir() / "elsewhere", file);
  // The link's target does not exist, so this error shows that the link itself was refused, not
  // that its target was missing.
  EXPECT_EQ(platform::read_private_file(file).error(), std::errc::too_many_symbolic_link_levels);
  std::filesystem::remove(file);
  // The FIFO has the right owner and mode, so only its type can be the reason for the refusal.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(platform::read_private_file(file).error(), std::errc::invalid_argument);
}
