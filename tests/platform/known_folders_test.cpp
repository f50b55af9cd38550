/*
 * Checks where the data folder lies for different values of XDG_DATA_HOME and HOME.
 */
#include "platform/known_folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/fixtures/scoped_env.hpp"

using namespace orvel::platform;

namespace {

using orvel::fixtures::ScopedEnv;

}  // namespace

TEST(KnownFolders, DataHomeThenHome) {
  ScopedEnv home("HOME", "/home/ana");
  struct Case {
    std::optional<std::string> xdg;
    const char* local;
  } cases[] = {
      {"/data/xdg", "/data/xdg"},
      {std::nullopt, "/home/ana/.local/share"},
      {"", "/home/ana/.local/share"},
      {"relative/xdg", "/home/ana/.local/share"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    auto local = local_app_data();
    ASSERT_TRUE(local);
    EXPECT_EQ(*local, c.local);
    EXPECT_EQ(*data_folder(), std::string(c.local) + "/orvelbackup");
  }
}

TEST(KnownFolders, HomeFromAccountWhenUnset) {
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  // The account database always knows the running user here.
  auto local = local_app_data();
  ASSERT_TRUE(local);
  EXPECT_TRUE(local->is_absolute());
  // The account's home differs between machines, so only the fixed end of the path, .local/share,
  // can be checked.
  EXPECT_EQ(local->filename(), "share");
}
