// The private folders, the desktop entries, the preferred language and the
// large-stack thread.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/big_stack_thread.hpp"
#include "platform/desktop_entries.hpp"
#include "platform/preferred_languages.hpp"
#include "platform/private_folder.hpp"
#include "platform/process_end.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/scoped_env.hpp"

namespace orvel::platform {
namespace {

// The whole file, or none when it cannot be read.
std::optional<std::string> file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using fixtures::mode_of;

TEST(PrivateFolder, MadeUserOnlyAndCheckedWhenShared) {
  fixtures::ClientFolder scratch("private");
  const auto dir = scratch.dir() / "a" / "runtime";
  ASSERT_TRUE(ensure_private_folder(dir));
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_TRUE(ensure_private_folder(dir)) << "an existing private folder is fine";

  const auto open = scratch.mkdir("open");
  ::chmod(open.c_str(), 0755);
  EXPECT_FALSE(ensure_private_folder(open));
  EXPECT_TRUE(create_private_folder(open)) << "the data folder is taken as it is";

  const auto link = scratch.link("link", dir);
  EXPECT_FALSE(ensure_private_folder(link)) << "a link is not the folder";
  EXPECT_FALSE(ensure_private_folder(scratch.write("file", "x")));
}

TEST(PrivateFolder, RuntimeFolderUnderXdgRuntimeDirElseTheUsersCache) {
  fixtures::ScratchDir scratch("runtime");
  {
    fixtures::ScopedEnv env("XDG_RUNTIME_DIR", scratch.dir().string());
    auto dir = runtime_folder();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, scratch.dir() / "orvelbackup");
    EXPECT_EQ(mode_of(*dir), 0700u);
  }
  // Without a runtime folder, never a name under /tmp that another user
  // could take first: a private folder in this user's cache.
  fixtures::ScopedEnv home("HOME", (scratch.dir() / "home").string());
  for (std::optional<std::string> runtime :
       {std::optional<std::string>(), std::optional<std::string>("relative/dir")}) {
    fixtures::ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    {
      fixtures::ScopedEnv cache("XDG_CACHE_HOME", (scratch.dir() / "cache").string());
      auto dir = runtime_folder();
      ASSERT_TRUE(dir);
      EXPECT_EQ(*dir, scratch.dir() / "cache" / "orvelbackup");
      EXPECT_EQ(mode_of(*dir), 0700u);
    }
    fixtures::ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");
    auto dir = runtime_folder();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, scratch.dir() / "home" / ".cache" / "orvelbackup");
    EXPECT_EQ(mode_of(*dir), 0700u);
  }
  // A link in its place, even to a folder of this user's, is refused.
  fixtures::ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
  fixtures::ScopedEnv cache("XDG_CACHE_HOME", (scratch.dir() / "taken").string());
  std::filesystem::create_directories(scratch.dir() / "taken");
  std::filesystem::create_directory_symlink(scratch.dir() / "home",
                                            scratch.dir() / "taken" / "orvelbackup");
  EXPECT_FALSE(runtime_folder());
}

// The path goes bare unless it holds a character the format reserves, as
// desktops that do not parse the quoting need; then it is quoted.
TEST(DesktopEntries, ExecLineQuotesThePathOnlyWhereItMust) {
  EXPECT_EQ(exec_line("/usr/bin/orvelbackup", "--hidden"), "/usr/bin/orvelbackup --hidden");
  EXPECT_EQ(exec_line("/home/ana/Área/Orvel_Backup-1.2+x86,64=@!.AppImage", "%u"),
            "/home/ana/Área/Orvel_Backup-1.2+x86,64=@!.AppImage %u");
  for (const char* reserved : {" ", "'", ">", "<", "~", "|", "&", ";", "*", "?", "#", "(", ")"})
    EXPECT_EQ(exec_line(std::string("/opt/a") + reserved + "b", ""),
              std::string("\"/opt/a") + reserved + "b\"")
        << reserved;
  EXPECT_EQ(exec_line("/opt/my apps/a\"b$c`d\\e", "%u"),
            "\"/opt/my apps/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e\" %u");
  EXPECT_FALSE(exec_line("/opt/a\nb", ""));
  EXPECT_FALSE(exec_line("/opt/\xe1rea", ""));  // Latin-1, not UTF-8
}

// No valid entry can name a path with an ASCII control character in it
// (desktop-file-validate refuses the value): it is refused as a line break
// is, and no entry is written.
TEST(DesktopEntries, APathWithAControlCharacterIsRefused) {
  fixtures::ScratchDir scratch("entries-control");
  fixtures::ScopedEnv config("XDG_CONFIG_HOME", (scratch.dir() / "config").string());
  fixtures::ScopedEnv data("XDG_DATA_HOME", (scratch.dir() / "data").string());
  fixtures::ScopedEnv path("PATH", "/nonexistent");  // xdg-mime is not run here
  const std::string controls[] = {"\n",   "\r",  std::string(1, '\0'), "\t", "\x01", "\x1b",
                                  "\x1f", "\x7f"};
  for (const std::string& control : controls) {
    const std::string program = "/opt/a" + control + "b/orvelbackup";
    const std::string shown = "byte " + std::to_string(static_cast<unsigned char>(control[0]));
    auto line = exec_line(program, "--hidden");
    ASSERT_FALSE(line) << shown;
    EXPECT_EQ(line.error(), std::errc::invalid_argument) << shown;
    EXPECT_EQ(enable_autostart(program, "orvelbackup.desktop", "Orvel Backup").error(),
              std::errc::invalid_argument)
        << shown;
    EXPECT_FALSE(register_scheme_handler(program, "orvelbackup.desktop", "Orvel Backup", "orvel"))
        << shown;
  }
  EXPECT_FALSE(std::filesystem::exists(scratch.dir() / "config/autostart/orvelbackup.desktop"));
  EXPECT_FALSE(std::filesystem::exists(scratch.dir() / "data/applications/orvelbackup.desktop"));
}

// Waits for the stand-in's record of how it was started (it runs on its
// own and writes when done); none when it did not start.
std::optional<std::string> started_with(const std::filesystem::path& argv_file,
                                        const std::string& argument) {
  std::optional<std::string> seen;
  for (int i = 0; i < 100 && !seen; ++i) {
    seen = file_text(argv_file);
    if (seen && !seen->ends_with("\n" + argument + "\n")) seen.reset();
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return seen;
}

// Every entry the program writes is valid for desktop-file-validate, and the
// desktop (GIO, as `gio launch` uses it) starts the program by its path with
// its arguments intact, whatever the path holds. Debian's xdg-open on a
// session with no desktop variables (its generic path) reads the Exec line
// word by word without the quoting: it starts every program named bare, and
// one whose path had to be quoted either starts as it should or not at all,
// never anything else.
TEST(DesktopEntries, EveryPathStartsTheProgram) {
  fixtures::ScratchDir scratch("entries-odd");
  fixtures::ScopedEnv config("XDG_CONFIG_HOME", (scratch.dir() / "config").string());
  fixtures::ScopedEnv data("XDG_DATA_HOME", (scratch.dir() / "data").string());
  fixtures::ScopedEnv path("PATH", "/nonexistent");  // xdg-mime is not run here
  const auto argv_file = scratch.dir() / "argv";
  fixtures::ScopedEnv out("ORVEL_TEST_ARGV", argv_file.string());
  // The handler as `xdg-mime default` would make it.
  std::filesystem::create_directories(scratch.dir() / "config");
  std::ofstream(scratch.dir() / "config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/orveltest=orvelbackup.desktop\n";
  // Only this folder's entries; no display, bus or browser to fall back on.
  const std::string xdg_open =
      "/usr/bin/env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION "
      "-u GNOME_DESKTOP_SESSION_ID -u WAYLAND_DISPLAY DISPLAY=:orvel-none "
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent BROWSER=false XDG_DATA_DIRS='" +
      (scratch.dir() / "none").string() + "' PATH=/usr/bin:/bin /usr/bin/xdg-open ";
  const std::pair<std::string, std::string> programs[] = {
      {"my apps", "Orvel Backup.AppImage"},
      {"it's", "Orvel Backup.AppImage"},
      {"a \"quoted\" one", "Orvel Backup.AppImage"},
      {"100% sure", "Orvel Backup.AppImage"},
      {"50%u off", "Orvel Backup.AppImage"},
      {"$HOME", "Orvel Backup.AppImage"},
      {"`id`", "Orvel Backup.AppImage"},
      {"back\\slash", "Orvel Backup.AppImage"},
      {"semi;colon", "Orvel Backup.AppImage"},
      {"Área de trabalho ünï", "Orvel Backup.AppImage"},
      {"~tilde #h &|<>*?()", "Orvel Backup.AppImage"},
      {"all %% $x `y` \\\" ' ; é", "Orvel Backup.AppImage"},
      {"apps", "orvelbackup"},
      {"Área_ünï", "Orvel-Backup_1.2+x86,64=@!.AppImage"},
      {"50%u", "orvelbackup"},
  };
  for (const auto& [folder, name] : programs) {
    const auto program = scratch.dir() / folder / name;
    std::filesystem::create_directories(program.parent_path());
    // A stand-in that records how it was started.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >\"$ORVEL_TEST_ARGV\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::string want = program.string() + "\n";

    ASSERT_TRUE(enable_autostart(program, "orvelbackup.desktop", "Orvel Backup")) << folder;
    ASSERT_TRUE(
        register_scheme_handler(program, "orvelbackup.desktop", "Orvel Backup", "orveltest"))
        << folder;
    const std::pair<std::filesystem::path, std::string> entries[] = {
        {scratch.dir() / "config/autostart/orvelbackup.desktop", "--hidden"},
        {scratch.dir() / "data/applications/orvelbackup.desktop", "orveltest://link/a?b=1"},
    };
    for (const auto& [entry, argument] : entries) {
      const std::string text = file_text(entry).value_or("");
      EXPECT_EQ(std::system(("/usr/bin/desktop-file-validate '" + entry.string() + "'").c_str()), 0)
          << folder << ": " << text;
      std::filesystem::remove(argv_file);
      const std::string launch = "/usr/bin/gio launch '" + entry.string() + "' " +
                                 (argument.starts_with("--") ? "" : "'" + argument + "'") +
                                 " >/dev/null 2>&1";
      EXPECT_EQ(std::system(launch.c_str()), 0) << folder << ": " << text;
      EXPECT_EQ(started_with(argv_file, argument).value_or("(not started)"), want + argument + "\n")
          << folder;
    }

    const std::string text = file_text(entries[1].first).value_or("");
    // A path with none of the characters the format reserves (nor '%').
    const bool bare =
        program.string().find_first_of(" \t\n\"'\\><~|&;$*?#()`%") == std::string::npos;
    const std::string link = "orveltest://link/a?b=1";
    std::filesystem::remove(argv_file);
    const int opened = std::system((xdg_open + "'" + link + "' >/dev/null 2>&1").c_str());
    // xdg-open waits for what it starts.
    const auto seen = file_text(argv_file);
    if (bare) {
      EXPECT_EQ(opened, 0) << folder << ": " << text;
      EXPECT_EQ(seen.value_or("(not started)"), want + link + "\n") << folder;
    } else {
      EXPECT_TRUE(!seen || *seen == want + link + "\n") << folder << " ran as: " << *seen;
    }
  }
}

TEST(DesktopEntries, AnAppImageIsStartedByItsOwnPath) {
  // Its executable lies on a mount that is gone once the program ends.
  fixtures::ScopedEnv appimage("APPIMAGE", "/home/ana/Apps/Orvel Backup.AppImage");
  EXPECT_EQ(launch_path(), "/home/ana/Apps/Orvel Backup.AppImage");
  EXPECT_EQ(running_appimage(), "/home/ana/Apps/Orvel Backup.AppImage");
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  for (std::optional<std::string> value :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("Orvel.AppImage")}) {
    fixtures::ScopedEnv other("APPIMAGE", value);
    EXPECT_EQ(launch_path(), self) << value.value_or("(unset)");
    EXPECT_FALSE(running_appimage()) << value.value_or("(unset)");
  }
}

TEST(DesktopEntries, AutostartAndSchemeHandlerInTheUsersFolders) {
  fixtures::ScratchDir scratch("entries");
  fixtures::ScopedEnv config("XDG_CONFIG_HOME", (scratch.dir() / "config").string());
  fixtures::ScopedEnv data("XDG_DATA_HOME", (scratch.dir() / "data").string());
  fixtures::ScopedEnv path("PATH", "/nonexistent");  // xdg-mime is not run here

  EXPECT_EQ(autostart_enabled("orvelbackup.desktop"), false);
  ASSERT_TRUE(enable_autostart("/usr/bin/orvelbackup", "orvelbackup.desktop", "Orvel Backup"));
  EXPECT_EQ(autostart_enabled("orvelbackup.desktop"), true);
  const auto entry = file_text(scratch.dir() / "config/autostart/orvelbackup.desktop");
  ASSERT_TRUE(entry);
  EXPECT_NE(entry->find("\nExec=/usr/bin/orvelbackup --hidden\n"), std::string::npos);
  ASSERT_TRUE(disable_autostart("orvelbackup.desktop"));
  EXPECT_EQ(autostart_enabled("orvelbackup.desktop"), false);
  EXPECT_TRUE(disable_autostart("orvelbackup.desktop")) << "already off";

  ASSERT_TRUE(register_scheme_handler("/usr/bin/orvelbackup", "orvelbackup.desktop", "Orvel Backup",
                                      "orvelbackup"));
  const auto handler = file_text(scratch.dir() / "data/applications/orvelbackup.desktop");
  ASSERT_TRUE(handler);
  EXPECT_NE(handler->find("\nExec=/usr/bin/orvelbackup %u\n"), std::string::npos);
  EXPECT_NE(handler->find("\nMimeType=x-scheme-handler/orvelbackup;\n"), std::string::npos);
}

TEST(PreferredLanguage, FirstSetVariableInOrder) {
  struct Case {
    const char *language, *lc_all, *lc_messages, *lang, *want;
  } cases[] = {
      {"pt_BR:en_US", "en_US", "en_US", "en_US", "pt-BR"},
      {"", "es_ES.UTF-8", "en_US", "en_US", "es-ES"},
      {nullptr, nullptr, "pl_PL@euro", "en_US", "pl-PL"},
      {nullptr, nullptr, nullptr, "C.UTF-8", "C"},
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  auto opt = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
  for (const auto& c : cases) {
    fixtures::ScopedEnv a("LANGUAGE", opt(c.language)), b("LC_ALL", opt(c.lc_all)),
        m("LC_MESSAGES", opt(c.lc_messages)), l("LANG", opt(c.lang));
    EXPECT_EQ(first_preferred_language(), opt(c.want)) << (c.want ? c.want : "none");
  }
}

TEST(BigStackThread, RunsOnAThreadWithTheAskedStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = ::pthread_self();
  ASSERT_TRUE(run_with_stack(8 * 1024 * 1024, [&] {
    pthread_attr_t attr;
    ::pthread_getattr_np(::pthread_self(), &attr);
    ::pthread_attr_getstacksize(&attr, &stack);
    ::pthread_attr_destroy(&attr);
    other_thread = !::pthread_equal(caller, ::pthread_self());
  }));
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace orvel::platform
