// The variables the program sets for itself, and the programs it opens for
// the user, which start without them.
#include "platform/launch_uri.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/environment.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/scoped_env.hpp"

namespace orvel::platform {
namespace {

using fixtures::ScopedEnv;

bool own(const char* name) {
  for (const auto& n : own_env_names())
    if (n == name) return true;
  return false;
}

TEST(OwnEnv, SetOnlyWhereTheUserSetNothing) {
  ScopedEnv unset("ORVEL_OWN_ENV_A", std::nullopt);
  ScopedEnv user("ORVEL_OWN_ENV_B", "the user's");
  EXPECT_TRUE(set_own_env("ORVEL_OWN_ENV_A", "ours"));
  EXPECT_EQ(env("ORVEL_OWN_ENV_A"), "ours");
  EXPECT_TRUE(own("ORVEL_OWN_ENV_A"));
  // Set once, it is not set again.
  EXPECT_FALSE(set_own_env("ORVEL_OWN_ENV_A", "other"));
  EXPECT_EQ(env("ORVEL_OWN_ENV_A"), "ours");
  EXPECT_FALSE(set_own_env("ORVEL_OWN_ENV_B", "ours"));
  EXPECT_EQ(env("ORVEL_OWN_ENV_B"), "the user's");
  EXPECT_FALSE(own("ORVEL_OWN_ENV_B"));
}

std::string slurp_when_there(const std::filesystem::path& p) {
  // Bounded by far more than a start takes: only a launch that never comes
  // reaches it.
  for (int i = 0; i < 600 && !std::filesystem::exists(p); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LaunchUri, TheOpenedProgramGetsTheAddressWithoutOurOwnVariables) {
  fixtures::ScratchDir scratch("launch");
  const auto data = scratch.dir() / "data", config = scratch.dir() / "config";
  std::filesystem::create_directories(data / "applications");
  std::filesystem::create_directories(config);
  ScopedEnv data_home("XDG_DATA_HOME", data.string());
  ScopedEnv data_dirs("XDG_DATA_DIRS", (scratch.dir() / "none").string());
  ScopedEnv config_home("XDG_CONFIG_HOME", config.string());
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::nullopt);
  // GLib reads the folders once a process; each test runs in one of its own.
  if (std::filesystem::path(g_get_user_data_dir()) != data)
    GTEST_SKIP() << "GLib has read the data folder already: run this test alone";

  // The scheme's handler writes its environment and its address.
  const auto out = scratch.dir() / "seen";
  std::ofstream(data / "applications" / "orvel-launch-test.desktop")
      << "[Desktop Entry]\nType=Application\nName=Launch test\nExec=sh -c 'env > \"" << out.string()
      << ".part\" && echo \"$1\" >> \"" << out.string() << ".part\" && mv \"" << out.string()
      << ".part\" \"" << out.string()
      << "\"' sh %u\nMimeType=x-scheme-handler/orvel-launch-test;\n";
  std::ofstream(config / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/orvel-launch-test=orvel-launch-test.desktop\n";

  ScopedEnv ours("ORVEL_LAUNCH_OWN", std::nullopt);
  ScopedEnv users("ORVEL_LAUNCH_USERS", "kept");
  ASSERT_TRUE(set_own_env("ORVEL_LAUNCH_OWN", "ours"));
  ASSERT_TRUE(launch_uri("orvel-launch-test:item/42"));
  const std::string seen = slurp_when_there(out);
  EXPECT_NE(seen.find("orvel-launch-test:item/42"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("ORVEL_LAUNCH_OWN="), std::string::npos) << seen;
  EXPECT_NE(seen.find("ORVEL_LAUNCH_USERS=kept"), std::string::npos) << seen;

  // An address no program takes is a failure with its reason.
  auto none = launch_uri("orvel-nothing-takes-this:x");
  ASSERT_FALSE(none);
  EXPECT_FALSE(none.error().empty());
}

}  // namespace
}  // namespace orvel::platform
