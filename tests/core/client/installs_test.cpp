/*
 * Checks how installed clients are found and recognised: by folder content, version file,
 * environment and running process. The folder tests build small trees in scratch directories and
 * hand them to has_client_folders, read_install and find_installs. The discovery tests steer
 * find_installs through ScopedEnv, so they share the process environment and must not run at the
 * same time in one process. The running-client test starts a real child and needs no other client
 * to be alive. The last test covers the channel's JSON forms.
 */
#include "core/client/installs.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/client/channel.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/text/text.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/scoped_env.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace orvel::client;

namespace {

// Makes the parent folders first, because an ofstream does not create them; binary mode keeps \r\n
// as given.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

using orvel::fixtures::ScopedEnv;

orvel::json::Value parse(std::string_view text) { return *orvel::json::parse(text); }

}  // namespace

TEST(Installs, ClientFolderRule) {
  orvel::fixtures::ScratchDir root_scratch("installs-folders");
  const std::filesystem::path& root = root_scratch.dir();
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
    bool accepted;
  } cases[] = {
      {"empty", [](const fs::path&) {}, false},
      {"conf_file_only", [](const fs::path& d) { write(d / "conf", "x"); }, false},
      {"minimap_only", [](const fs::path& d) { fs::create_directory(d / "minimap"); }, true},
      {"characterdata", [](const fs::path& d) { fs::create_directory(d / "characterdata"); }, true},
      {"conf_link_to_folder",
       [](const fs::path& d) {
         // A link to a folder counts as the folder, so the check follows symlinks; the dangling
         // link in the next case fails for the same reason.
         fs::create_directory(d / "real");
         fs::create_directory_symlink(d / "real", d / "conf");
       },
       true},
      {"dangling_link",
       [](const fs::path& d) { fs::create_directory_symlink(d / "gone", d / "conf"); }, false},
  };
  for (const auto& c : cases) {
    auto dir = root / c.name;
    fs::create_directories(dir);
    c.make(dir);
    EXPECT_EQ(has_client_folders(dir), c.accepted) << c.name;
    EXPECT_EQ(read_install(dir, Channel::Test).has_value(), c.accepted) << c.name;
  }
  EXPECT_FALSE(has_client_folders(root / "missing"));
}

TEST(Installs, VersionFiles) {
  // The second candidate is three levels above the client folder.
  struct Case {
    const char* name;
    // Contents of package.json.version in the client folder and three levels up; nullopt means the
    // file is not written. A readable own file settles the matter even when blank, so a blank one
    // beside "9" gives no version, while an own file with invalid UTF-8 falls through to the one
    // above.
    std::optional<std::string> own, above;
    std::optional<std::string> version;
  } cases[] = {
      {"crlf", "1.2.3\r\n", "9", "1.2.3"},
      {"blank_own_decides", " \t\n", "9", std::nullopt},
      {"missing_own", std::nullopt, "9.0\n", "9.0"},
      {"invalid_utf8_own", "1\xFF", "9.0", "9.0"},
      {"unicode_blanks", "\xE3\x80\x80 2.0\xE2\x80\xA8", std::nullopt, "2.0"},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"both_unusable", "\xC0", "   ", std::nullopt},
  };
  for (const auto& c : cases) {
    orvel::fixtures::ScratchDir top_scratch(std::string("installs-") + std::string("version_") +
                                            c.name);
    const std::filesystem::path& top = top_scratch.dir();
    auto dir = top / "a" / "b" / "Orvel";
    fs::create_directories(dir / "conf");
    if (c.own) write(dir / "package.json.version", *c.own);
    if (c.above) write(top / "package.json.version", *c.above);
    auto install = read_install(dir, Channel::Live);
    ASSERT_TRUE(install) << c.name;
    EXPECT_EQ(install->dir, dir) << c.name;
    EXPECT_EQ(install->channel, Channel::Live);
    EXPECT_EQ(install->version, c.version) << c.name;
  }
}

TEST(Installs, DiscoveryUnderDataHome) {
  orvel::fixtures::ScratchDir root_scratch("installs-discovery");
  const std::filesystem::path& root = root_scratch.dir();
  auto packages = root / "xdg" / "Orvel" / "packages";
  // find_installs looks at nothing else while this variable is set, so a value from the
  // developer's own shell has to be cleared first.
  ScopedEnv no_override("ORVELBACKUP_ORVEL_DIR", std::nullopt);
  ScopedEnv xdg("XDG_DATA_HOME", (root / "xdg").string());

  EXPECT_TRUE(find_installs().empty());

  fs::create_directories(packages / "OrvelExternal" / "minimap");
  auto found = find_installs();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].channel, Channel::Test);
  EXPECT_EQ(found[0].dir, packages / "OrvelExternal");

  fs::create_directories(packages / "Orvel" / "conf");
  write(packages / "Orvel" / "package.json.version", "5.1\n");
  found = find_installs();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].channel, Channel::Live);
  EXPECT_EQ(found[0].dir, packages / "Orvel");
  EXPECT_EQ(found[0].version, "5.1");
  EXPECT_EQ(found[1].channel, Channel::Test);
  EXPECT_EQ(found[1].version, std::nullopt);

  // A relative XDG_DATA_HOME is ignored in favour of ~/.local/share.
  ScopedEnv relative("XDG_DATA_HOME", "xdg");
  // HOME points into the scratch folder, so the fallback cannot pick up a client installed for the
  // user running the test.
  ScopedEnv home("HOME", (root / "home").string());
  fs::create_directories(root / "home" / ".local" / "share" / "Orvel" / "packages" / "Orvel" /
                         "characterdata");
  found = find_installs();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].dir, root / "home" / ".local" / "share" / "Orvel" / "packages" / "Orvel");
}

TEST(Installs, EnvironmentFolderDecidesAlone) {
  orvel::fixtures::ScratchDir root_scratch("installs-env_dir");
  const std::filesystem::path& root = root_scratch.dir();
  auto packages = root / "xdg" / "Orvel" / "packages";
  // Two installs that discovery would find stay in place for the whole test, so an empty result
  // below shows that the variable switched discovery off.
  fs::create_directories(packages / "Orvel" / "conf");
  fs::create_directories(packages / "OrvelExternal" / "conf");
  ScopedEnv xdg("XDG_DATA_HOME", (root / "xdg").string());

  fs::create_directories(root / "plain");
  {
    ScopedEnv dir("ORVELBACKUP_ORVEL_DIR", (root / "plain").string());
    EXPECT_TRUE(find_installs().empty());  // no fallback to discovery
  }
  {
    // This folder is never created, and its name is not valid UTF-8; the variable still decides.
    ScopedEnv dir("ORVELBACKUP_ORVEL_DIR", (root / "odd\xFF").string());
    EXPECT_TRUE(find_installs().empty());
  }
  fs::create_directories(root / "mine" / "minimap");
  {
    ScopedEnv dir("ORVELBACKUP_ORVEL_DIR", (root / "mine").string());
    auto found = find_installs();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].dir, root / "mine");
    // The folder named by the variable is reported as Live, though nothing in its path tells the
    // channel.
    EXPECT_EQ(found[0].channel, Channel::Live);
  }
  EXPECT_EQ(find_installs().size(), 2u);
}

TEST(Installs, ClientProcessRule) {
  using orvel::text::to_lower;
  struct Case {
    const char* name;
    const char* path;
    bool client;
  } cases[] = {
      {"CLIENT.EXE", R"(C:\Users\Ana\AppData\Local\Orvel\packages\Orvel\bin\CLIENT.EXE)", true},
      {"client", "/home/ana/.local/share/Orvel/packages/Orvel/client", true},
      {"client", "/opt/dunmoor/packages/x/client", true},
      {"client.exe", R"(C:\Games\Orvel\client.exe)", false},  // no packages folder
      {"client.exe", "/packages/other/client.exe", false},    // neither orvel nor dunmoor
      {"launcher.exe", R"(C:\Users\Ana\AppData\Local\Orvel\packages\Orvel\launcher.exe)", false},
      {"client2", "/x/packages/orvel/client2", false},
      {"client", "", false},  // executable path unreadable
  };
  // is_client_process is given lowercase text, which is how CLIENT.EXE passes. It wants the file
  // name client or client.exe, and in the path a packages folder plus orvel or dunmoor.
  for (const auto& c : cases)
    EXPECT_EQ(is_client_process(to_lower(c.name), to_lower(c.path)), c.client)
        << c.name << " " << c.path;
}

TEST(Installs, ClientRunningSeesARealProcess) {
  orvel::fixtures::ScratchDir root_scratch("installs-running");
  const std::filesystem::path& root = root_scratch.dir();
  // The path meets the process rule: named client, below packages and Orvel. A copy of sleep
  // serves as its body because it stays alive without doing anything.
  auto exe = root / "packages" / "Orvel" / "client";
  fs::create_directories(exe.parent_path());
  fs::copy_file("/bin/sleep", exe);
  // The same test may run at once in another build tree; give its client a
  // moment to end instead of failing on it.
  auto none_running = [] {
    // Up to 100 tries with 50 ms between them, about five seconds.
    for (int i = 0; i < 100; ++i) {
      if (!client_running()) return true;
      ::usleep(50'000);
    }
    return false;
  };
  if (!none_running()) GTEST_SKIP() << "another client process keeps running";

  pid_t pid = 0;
  std::string path = exe.string();
  // Sleep ends by itself after 30 seconds, so a child left behind by a failed test does not
  // linger.
  char arg1[] = "30";
  char* argv[] = {path.data(), arg1, nullptr};
  ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
  EXPECT_TRUE(client_running());
  // An update that replaces the executable does not hide the running client.
  fs::remove(exe);
  // On Linux the /proc exe link of such a process reads as the old path followed by (deleted).
  EXPECT_TRUE(client_running());
  ::kill(pid, SIGKILL);
  // A killed child stays in the process table until it is waited for.
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(none_running());
}

// A channel is the exact lowercase name, or an object with that name as its single key and null as
// the value. Capitals, blanks, a second key or another value make it unreadable.
TEST(Channel, ReadersAndField) {
  struct Case {
    const char* json;
    std::optional<Channel> channel;
  } cases[] = {
      {R"("live")", Channel::Live},
      {R"("test")", Channel::Test},
      {R"({"test":null})", Channel::Test},
      {R"("Live")", std::nullopt},
      {R"(" live")", std::nullopt},
      {R"({"live":null,"test":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"live":1})", std::nullopt},
      {"null", std::nullopt},
      {"1", std::nullopt},
      {"[\"live\"]", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = read_channel(parse(c.json));
    EXPECT_EQ(r.has_value(), c.channel.has_value()) << c.json;
    if (r && c.channel) {
      EXPECT_EQ(*r, *c.channel) << c.json;
    }
  }

  // The field is replaced where it stands, so id, channel and n keep their order; in the record
  // without one it is added at the end.
  auto record = parse(R"({"id":1,"channel":"x","n":2})");
  channel_field(record, Channel::Test);
  EXPECT_EQ(orvel::json::write(record), R"({"id":1,"channel":"test","n":2})");
  auto fresh = parse(R"({"id":1})");
  channel_field(fresh, Channel::Live);
  EXPECT_EQ(orvel::json::write(fresh), R"({"id":1,"channel":"live"})");
}
