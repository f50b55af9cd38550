/*
 * Checks that a new file is made only where no entry exists, with exactly the bytes and mode asked
 * for.
 */
#include "platform/new_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/atomic_file.hpp"
#include "platform/file_read.hpp"
#include "tests/fixtures/client_folder.hpp"

using namespace orvel::platform;
using orvel::fixtures::ScratchDir;

// A name taken after it was looked at: creation refuses it and the entry
// there, a link above all, is left as it was.
TEST(NewFile, RefusesAnyEntryAtTheName) {
  ScratchDir dir("new-file");
  auto victim = dir.dir() / "victim";
  ASSERT_TRUE(write_file_atomic(victim, "keep me"));
  std::filesystem::create_symlink(victim, dir.dir() / "link");
  // A link to nothing still occupies its name, although std::filesystem::exists, which follows
  // links, would report nothing there.
  std::filesystem::create_symlink(dir.dir() / "missing", dir.dir() / "dangling");
  for (const char* name : {"victim", "link", "dangling"}) {
    EXPECT_TRUE(entry_exists(dir.dir() / name)) << name;
    auto made = create_new_file(dir.dir() / name, "new", 0600);
    ASSERT_FALSE(made) << name;
    EXPECT_EQ(made.error(), std::errc::file_exists) << name;
  }
  EXPECT_EQ(*read_file(victim), "keep me");
  // Creation that followed the dangling link would have made this file.
  EXPECT_FALSE(std::filesystem::exists(dir.dir() / "missing"));

  EXPECT_FALSE(entry_exists(dir.dir() / "fresh"));
  // The length is given because a plain C string would end at the zero byte and lose the "b".
  ASSERT_TRUE(create_new_file(dir.dir() / "fresh", std::string("a\0b", 3), 0600));
  EXPECT_EQ(*read_file(dir.dir() / "fresh"), std::string("a\0b", 3));
  struct stat st {};
  ASSERT_EQ(::stat((dir.dir() / "fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Parent folders are not made along the way; a missing one is an error.
  auto missing_folder = create_new_file(dir.dir() / "no/such", "x", 0600);
  ASSERT_FALSE(missing_folder);
  EXPECT_EQ(missing_folder.error(), std::errc::no_such_file_or_directory);
}
