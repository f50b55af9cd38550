#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/known_folders.hpp"

using namespace orvel::platform;

namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }

 private:
  void set(const std::optional<std::string>& v) {
    if (v) ::setenv(name_, v->c_str(), 1);
    else ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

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
  EXPECT_EQ(local->filename(), "share");
}
