/*
 * Checks how the user's download folder is found, first by the parser alone and then by the full
 * lookup. The parser gets its text, key and home folder as arguments, so its cases need neither
 * files nor environment. The lookup reads user-dirs.dirs from the folder the environment names, so
 * that test points HOME and XDG_CONFIG_HOME at scratch folders.
 */
#include "platform/downloads_folder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/atomic_file.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/scoped_env.hpp"

using namespace orvel::platform;
using orvel::fixtures::ScopedEnv;
using orvel::fixtures::ScratchDir;

TEST(DownloadsFolder, ReadsTheUserDirsFile) {
  // A null folder means the text gives no usable entry. The last of two entries wins, and the
  // value has to be quoted and absolute once $HOME is filled in.
  struct Case {
    const char* text;
    std::optional<std::string> folder;
  } cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/ana/Downloads"},
      {"# comment\n  XDG_DOWNLOAD_DIR = \"/data/dl\"  \r\n", "/data/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/ana"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"files\\\"\"\n", "/home/ana/My \"files\""},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/ana/b"},
      {"XDG_DOWNLOAD_DIR=\"relative/dl\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", std::nullopt},
      {"#XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", std::nullopt},
      {"XDG_DOWNLOADS_DIR=\"$HOME/Downloads\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = read_user_dir(c.text, "XDG_DOWNLOAD_DIR", "/home/ana");
    EXPECT_EQ(found ? std::optional<std::string>(found->string()) : std::nullopt, c.folder)
        << c.text;
  }
}

TEST(DownloadsFolder, ConfigHomeThenDotConfig) {
  ScratchDir home("dl-home");
  ScopedEnv home_env("HOME", home.dir().string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_FALSE(downloads_folder());
  std::filesystem::create_directories(home.dir() / ".config");
  ASSERT_TRUE(write_file_atomic(home.dir() / ".config/user-dirs.dirs",
                                "XDG_DOWNLOAD_DIR=\"$HOME/Transferências\"\n"));
  EXPECT_EQ(*downloads_folder(), home.dir() / "Transferências");

  ScratchDir other("dl-config");
  // XDG_CONFIG_HOME replaces .config rather than adding to it: the file under HOME still exists,
  // yet nothing is found until this folder has its own.
  ScopedEnv config_env("XDG_CONFIG_HOME", other.dir().string());
  EXPECT_FALSE(downloads_folder());
  ASSERT_TRUE(write_file_atomic(other.dir() / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n"));
  EXPECT_EQ(*downloads_folder(), "/srv/dl");
}
