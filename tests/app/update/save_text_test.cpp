#include "app/update/save_text.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/file_read.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/scoped_env.hpp"

using namespace orvel;
using namespace orvel::update;
using orvel::fixtures::ScopedEnv;
using orvel::fixtures::ScratchDir;

namespace {

std::string saved_name(const std::expected<std::filesystem::path, std::string>& saved) {
  return saved ? saved->filename().string() : "failure " + saved.error();
}

}  // namespace

TEST(SaveText, CleansAndSplitsTheName) {
  struct Case {
    const char* name;
    const char* cleaned;
    const char* written;
  } cases[] = {
      {"orvel-backup-recovery-codes.txt", "orvel-backup-recovery-codes.txt",
       "orvel-backup-recovery-codes.txt"},
      {"report", "report", "report.txt"},
      {"report.csv", "report.csv", "report.csv"},
      {"a.b.c", "a.b.c", "a.b.c"},
      {"my codes (1).txt", "mycodes1.txt", "mycodes1.txt"},
      // A name is never hidden: one that would begin with '.' gets '_' first.
      {"../../x.txt", "....x.txt", "_....x.txt"},
      {"..\\..\\y:z", "....yz", "_....yz"},
      {"../x", "..x", "_..x"},
      {"report.", "report.", "report."},
      {".hidden", ".hidden", "_.hidden"},
      {"Código ñ\t\n\x01.txt", "Cdigo.txt", "Cdigo.txt"},
      {"!!!", "", "_.txt"},
      {"", "", "_.txt"},
  };
  ScratchDir dir("save-names");
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_file_name(c.name), c.cleaned) << c.name;
    auto saved = save_text_in(dir.dir(), c.name, "x");
    EXPECT_EQ(saved_name(saved), c.written) << c.name;
    ASSERT_TRUE(saved);
    // Whatever the name held, the file lands in the folder itself.
    EXPECT_EQ(saved->parent_path(), dir.dir()) << c.name;
    std::filesystem::remove(*saved);
  }
  auto dots = split_file_name("..x");
  EXPECT_EQ(dots.stem, ".");
  EXPECT_EQ(dots.extension, "x");
}

TEST(SaveText, NeverReusesAName) {
  ScratchDir dir("save-count");
  auto name = [&](std::string_view wished) {
    return saved_name(save_text_in(dir.dir(), wished, ""));
  };
  EXPECT_EQ(name("report"), "report.txt");
  EXPECT_EQ(name("report"), "report-2.txt");
  EXPECT_EQ(name("report.txt"), "report-3.txt");
  // Only report-2 there: the first name is free again.
  std::filesystem::remove(dir.dir() / "report.txt");
  EXPECT_EQ(name("report"), "report.txt");
  // Anything at the name counts as taken: a folder, a broken link.
  std::filesystem::create_directory(dir.dir() / "codes.txt");
  std::filesystem::create_symlink(dir.dir() / "nowhere", dir.dir() / "codes-2.txt");
  EXPECT_EQ(name("codes"), "codes-3.txt");
  EXPECT_EQ(name(""), "_.txt");
  EXPECT_EQ(name("!!!"), "_-2.txt");
  EXPECT_EQ(name("?"), "_-3.txt");
  EXPECT_EQ(name(".bashrc"), "_.bashrc");
  EXPECT_EQ(name(".bashrc"), "_-2.bashrc");
}

TEST(SaveText, WritesBytesExactlyAsASecretFileAndFollowsNoLink) {
  ScratchDir dir("save-bytes");
  ScratchDir elsewhere("save-target");
  auto victim = elsewhere.dir() / "victim";
  ASSERT_TRUE(platform::write_file_atomic(victim, "keep me"));
  // A link planted where the file would go points at another file.
  std::filesystem::create_symlink(victim, dir.dir() / "codes.txt");

  const std::string content = "Códigos\r\nline two\nçã 🙂\r\n";
  auto saved = save_text_in(dir.dir(), "codes.txt", content);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->filename(), "codes-2.txt");
  EXPECT_EQ(*platform::read_file(*saved), content);
  EXPECT_EQ(*platform::read_file(victim), "keep me");
  struct stat st {};
  ASSERT_EQ(::stat(saved->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SaveText, FolderAnswerAndFailures) {
  ScratchDir home("save-home");
  ScopedEnv home_env("HOME", home.dir().string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  std::vector<std::filesystem::path> revealed;
  auto reveal = [&](const std::filesystem::path& p) { revealed.push_back(p); };

  // No user-dirs file: the home folder, and the answer shows it.
  auto saved = save_text("codes", "1", reveal);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, (home.dir() / "codes.txt").string());
  EXPECT_EQ(revealed, std::vector<std::filesystem::path>{home.dir() / "codes.txt"});

  // Saved into the home folder, no name becomes a file the shell or the
  // desktop reads at the next start.
  for (const char* name : {".bash_profile", ".xsessionrc", ".bashrc", ".profile", ".config"}) {
    saved = save_text(name, "exec evil", reveal);
    ASSERT_TRUE(saved) << name << ": " << saved.error();
    EXPECT_EQ(*saved, (home.dir() / ("_" + std::string(name))).string()) << name;
    EXPECT_FALSE(std::filesystem::exists(home.dir() / name)) << name;
  }

  // The Downloads folder the desktop names; "$HOME/" names the home folder.
  std::filesystem::create_directories(home.dir() / ".config");
  ASSERT_TRUE(platform::write_file_atomic(home.dir() / ".config/user-dirs.dirs",
                                          "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"));
  saved = save_text(".xsessionrc", "1", reveal);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(std::filesystem::path(*saved).filename(), "_-2.xsessionrc");
  EXPECT_FALSE(std::filesystem::exists(home.dir() / ".xsessionrc"));

  std::filesystem::create_directories(home.dir() / ".config");
  std::filesystem::create_directories(home.dir() / "Baixados");
  ASSERT_TRUE(platform::write_file_atomic(home.dir() / ".config/user-dirs.dirs",
                                          "# written by xdg-user-dirs-update\n"
                                          "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                          "XDG_DOWNLOAD_DIR=\"$HOME/Baixados\"\n"));
  saved = save_text("codes", "1", reveal);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, (home.dir() / "Baixados/codes.txt").string());

  // A named folder that does not exist is not created: the write fails with
  // the system's text, and nothing is revealed.
  std::filesystem::remove(home.dir() / "Baixados/codes.txt");
  std::filesystem::remove(home.dir() / "Baixados");
  revealed.clear();
  saved = save_text("codes", "1", reveal);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "No such file or directory");
  EXPECT_TRUE(revealed.empty());
}
