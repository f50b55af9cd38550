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
#include "tests/fixtures/hostile_paths.hpp"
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

// A plain path goes bare; any other is quoted, as only a desktop that reads
// the quoting can run it.
TEST(DesktopEntries, ExecLineNamesAPlainPathBareAndQuotesEveryOther) {
  EXPECT_EQ(exec_line("/usr/bin/orvelbackup", "--hidden"), "/usr/bin/orvelbackup --hidden");
  EXPECT_EQ(exec_line("/home/ana/Área/Orvel_Backup-1.2+x86,64=@:日本.AppImage", "%u"),
            "/home/ana/Área/Orvel_Backup-1.2+x86,64=@:日本.AppImage %u");
  for (const char* odd : {" ", "'", ">", "<", "~", "|", "&", ";", "*", "?", "#", "(", ")", "[", "]",
                          "{", "}", "!", "^"})
    EXPECT_EQ(exec_line(std::string("/opt/a") + odd + "b", ""),
              std::string("\"/opt/a") + odd + "b\"")
        << odd;
  EXPECT_EQ(exec_line("/opt/my apps/a\"b$c`d\\e", "%u"),
            "\"/opt/my apps/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e\" %u");
  EXPECT_FALSE(exec_line("/opt/a\nb", ""));
  EXPECT_FALSE(exec_line("/opt/\xe1rea", ""));  // Latin-1, not UTF-8
}

// The entries a test's own folders receive; xdg-mime is not run.
struct EntryFolders {
  explicit EntryFolders(const fixtures::ScratchDir& scratch, std::string_view data_home = "data")
      : config("XDG_CONFIG_HOME", (scratch.dir() / "config").string()),
        data("XDG_DATA_HOME", (scratch.dir() / data_home).string()),
        path("PATH", "/nonexistent") {}
  fixtures::ScopedEnv config, data, path;
};

// No valid entry can name a path with an ASCII control character in it, nor
// one that is not UTF-8 (desktop-file-validate refuses the value): the link
// the program keeps names it instead. Where no link can be made, and for a
// NUL, which no real path holds, the path is refused and no entry is
// written.
TEST(DesktopEntries, APathWithAControlCharacterIsNamedByTheLinkOrRefused) {
  fixtures::ScratchDir scratch("entries-control");
  const std::string controls[] = {"\n",   "\r",  std::string(1, '\0'), "\t", "\x01", "\x1b", "\x1f",
                                  "\x7f", "\xe1"};
  const auto link = scratch.dir() / "data/orvelbackup/bin/orvelbackup";
  for (const std::string& control : controls) {
    const std::string program = "/opt/a" + control + "b/orvelbackup";
    const std::string shown = "byte " + std::to_string(static_cast<unsigned char>(control[0]));
    auto line = exec_line(program, "--hidden");
    ASSERT_FALSE(line) << shown;
    EXPECT_EQ(line.error(), std::errc::invalid_argument) << shown;
    // No file can have a NUL in its path, so no link can point at one.
    if (control[0] != '\0') {
      EntryFolders folders(scratch);
      ASSERT_TRUE(enable_autostart(program, "orvelbackup.desktop", "Orvel Backup")) << shown;
      ASSERT_TRUE(register_scheme_handler(program, "orvelbackup.desktop", "Orvel Backup", "orvel"))
          << shown;
      EXPECT_EQ(std::filesystem::read_symlink(link), program) << shown;
      EXPECT_NE(file_text(scratch.dir() / "config/autostart/orvelbackup.desktop")
                    .value_or("")
                    .find("\nExec=" + link.string() + " --hidden\n"),
                std::string::npos)
          << shown;
    }
    // A file where the link's folder would go: no link.
    EntryFolders folders(scratch, "blocked");
    std::filesystem::create_directories(scratch.dir() / "blocked");
    std::ofstream(scratch.dir() / "blocked/orvelbackup") << "not a folder";
    EXPECT_EQ(
        register_scheme_handler(program, "orvelbackup.desktop", "Orvel Backup", "orvel").error(),
        std::errc::invalid_argument)
        << shown;
    EXPECT_FALSE(
        std::filesystem::exists(scratch.dir() / "blocked/applications/orvelbackup.desktop"))
        << shown;
  }
}

// The link's own path must be plain too, or it is no better than the
// program's: under a data folder that is not, the entry names the program.
TEST(DesktopEntries, TheLinkServesOnlyWhereItsOwnPathIsPlain) {
  fixtures::ScratchDir scratch("entries-link");
  const std::filesystem::path odd = "/opt/my apps/orvelbackup";
  {
    EntryFolders folders(scratch, "data [1]");
    EXPECT_EQ(entry_program(odd), odd);
    EXPECT_FALSE(std::filesystem::exists(scratch.dir() / "data [1]/orvelbackup"));
  }
  EntryFolders folders(scratch);
  EXPECT_EQ(entry_program("/usr/bin/orvelbackup"), "/usr/bin/orvelbackup") << "plain: no link";
  EXPECT_EQ(entry_program("orvel backup"), "orvel backup") << "no link to a relative path";
  EXPECT_FALSE(std::filesystem::exists(scratch.dir() / "data/orvelbackup"));
  const auto link = scratch.dir() / "data/orvelbackup/bin/orvelbackup";
  EXPECT_EQ(entry_program(odd), link);
  EXPECT_EQ(mode_of(scratch.dir() / "data/orvelbackup"), 0700u);
  // Moved: the link follows, in place.
  EXPECT_EQ(entry_program("/opt/other place/orvelbackup"), link);
  EXPECT_EQ(std::filesystem::read_symlink(link), "/opt/other place/orvelbackup");
  std::size_t left = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(link.parent_path()))
    ++left;
  EXPECT_EQ(left, 1u) << "no temporary left beside the link";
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

// A stand-in for the program that records who it is and its arguments.
void stand_in(const std::filesystem::path& file, const std::string& who) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\nprintf '%s\\n' '" << who << "' \"$@\" >\"$ORVEL_TEST_ARGV\"\n";
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

// Every entry the program writes is valid for desktop-file-validate, and
// the desktop's openers start the program, never another, with its
// arguments intact, whatever its install path holds: GIO (as `gio launch`
// uses it), and Debian's xdg-open on a session with no desktop variables,
// whose generic path reads the Exec line with the shell's word splitting
// and pattern matching and none of its quoting. Where the program keeps its
// link, every opener runs it; where it cannot, the quoted path still starts
// through GIO, and xdg-open runs the program or nothing.
TEST(DesktopEntries, EveryInstallPathStartsTheProgramAndNoOther) {
  fixtures::ScratchDir scratch("entries-odd");
  const auto argv_file = scratch.dir() / "argv";
  fixtures::ScopedEnv out("ORVEL_TEST_ARGV", argv_file.string());
  // The handler as `xdg-mime default` would make it.
  std::filesystem::create_directories(scratch.dir() / "config");
  std::ofstream(scratch.dir() / "config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/orveltest=orvelbackup.desktop\n";
  // Only this folder's entries; no display, bus or browser to fall back on.
  const std::string xdg_open =
      "/usr/bin/env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION "
      "-u GNOME_DESKTOP_SESSION_ID -u WAYLAND_DISPLAY -u DE DISPLAY=:orvel-none "
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent BROWSER=false XDG_DATA_DIRS='" +
      (scratch.dir() / "none").string() + "' PATH=/usr/bin:/bin /usr/bin/xdg-open ";
  const std::string link = "orveltest://link/a?b=1";
  // A file where the link's folder would go, in the second data folder.
  std::filesystem::create_directories(scratch.dir() / "nolink");
  std::ofstream(scratch.dir() / "nolink/orvelbackup") << "not a folder";
  int n = 0;
  for (const auto& [folder, name, decoy] : fixtures::kHostileInstallPaths) {
    const auto program = scratch.dir() / "p" / folder / name;
    const std::string who = "program " + std::to_string(++n);
    stand_in(program, who);
    if (!decoy.empty()) stand_in(scratch.dir() / "p" / decoy / name, "decoy");
    const std::string shown = std::string(folder) + "/" + std::string(name);
    const bool plain = plain_word(program.string());
    for (const bool linked : {true, false}) {
      EntryFolders folders(scratch, linked ? "data" : "nolink");
      ASSERT_TRUE(enable_autostart(program, "orvelbackup.desktop", "Orvel Backup")) << shown;
      ASSERT_TRUE(
          register_scheme_handler(program, "orvelbackup.desktop", "Orvel Backup", "orveltest"))
          << shown;
      const auto data = scratch.dir() / (linked ? "data" : "nolink");
      const std::pair<std::filesystem::path, std::string> entries[] = {
          {scratch.dir() / "config/autostart/orvelbackup.desktop", "--hidden"},
          {data / "applications/orvelbackup.desktop", link},
      };
      for (const auto& [entry, argument] : entries) {
        const std::string text = file_text(entry).value_or("");
        EXPECT_EQ(std::system(("/usr/bin/desktop-file-validate '" + entry.string() + "'").c_str()),
                  0)
            << shown << ": " << text;
        std::filesystem::remove(argv_file);
        const std::string launch = "/usr/bin/gio launch '" + entry.string() + "' " +
                                   (argument.starts_with("--") ? "" : "'" + argument + "'") +
                                   " >/dev/null 2>&1";
        EXPECT_EQ(std::system(launch.c_str()), 0) << shown << ": " << text;
        EXPECT_EQ(started_with(argv_file, argument).value_or("(not started)"),
                  who + "\n" + argument + "\n")
            << shown << ": " << text;
      }

      const std::string text = file_text(entries[1].first).value_or("");
      std::filesystem::remove(argv_file);
      const int opened = std::system((xdg_open + "'" + link + "' >/dev/null 2>&1").c_str());
      // xdg-open waits for what it starts.
      const auto seen = file_text(argv_file);
      if (linked || plain) {
        EXPECT_EQ(opened, 0) << shown << ": " << text;
        EXPECT_EQ(seen.value_or("(not started)"), who + "\n" + link + "\n")
            << shown << ": " << text;
      } else {
        EXPECT_TRUE(!seen || *seen == who + "\n" + link + "\n")
            << shown << " ran as: " << *seen << " from " << text;
      }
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
