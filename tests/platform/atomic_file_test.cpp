#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/file_layer.hpp"
#include "platform/file_read.hpp"
#include "tests/fixtures/client_folder.hpp"

namespace fs = std::filesystem;
using namespace orvel::platform;
using orvel::fixtures::ScratchDir;

namespace {

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

fs::perms perms_of(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

// How many layer calls one write of `bytes` over an existing file makes.
std::uint64_t steps_of_write(const fs::path& dir, const WriteOptions& options = {}) {
  auto probe = dir / "probe";
  EXPECT_TRUE(write_file_atomic(probe, "old"));
  clear_fault_plan();
  EXPECT_TRUE(write_file_atomic(probe, "new", options));
  auto n = file_layer_calls();
  (void)remove_file(probe);
  return n;
}

}  // namespace

TEST(AtomicFile, ReplacesWholeFileAndLeavesNoTemporary) {
  ScratchDir scratch("atomic-file");
  const auto& dir = scratch.dir();
  auto target = dir / "state.json";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  ASSERT_TRUE(write_file_atomic(target, "new content"));
  EXPECT_EQ(*read_file(target), "new content");
  EXPECT_EQ(entries(dir), 1u);
  ASSERT_TRUE(write_file_atomic(dir / "secret", "t", {.sync_folder = false, .mode = 0600}));
  EXPECT_EQ(perms_of(dir / "secret"), fs::perms::owner_read | fs::perms::owner_write);
  // A folder that does not exist is an error, not a crash.
  EXPECT_FALSE(write_file_atomic(dir / "missing" / "x", "y"));
  EXPECT_FALSE(read_file(dir / "nope"));
}

TEST(AtomicFile, KeepsTheReplacedFilesPermissionsAndTakesOverAFixedTemporary) {
  ScratchDir scratch("atomic-perms");
  auto target = scratch.dir() / "clientoptions.json";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  ::chmod(target.c_str(), 0640);
  WriteOptions fixed{.temp_name = ".clientoptions.json.orvelbackup-tmp"};
  // A leftover of an interrupted write, even a link to elsewhere, is replaced.
  fs::create_symlink(scratch.dir() / "elsewhere", scratch.dir() / *fixed.temp_name);
  ASSERT_TRUE(write_file_atomic(target, "new", fixed));
  EXPECT_EQ(*read_file(target), "new");
  EXPECT_EQ(perms_of(target),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(entries(scratch.dir()), 1u);
  EXPECT_FALSE(fs::exists(scratch.dir() / "elsewhere"));

  // A private file stays private even over a wider one.
  ::chmod(target.c_str(), 0644);
  ASSERT_TRUE(write_file_atomic(target, "secret", {.mode = 0600}));
  EXPECT_EQ(perms_of(target), fs::perms::owner_read | fs::perms::owner_write);

  EXPECT_FALSE(write_file_atomic(target, "x", {.temp_name = "../escape"}));
  EXPECT_FALSE(write_file_atomic(target, "x", {.temp_name = ""}));
}

// Each step of a write (create, write, flush, rename, folder flush) failing
// with a full disk: the failure is answered, the target holds the old or the
// new bytes, and no temporary is left.
TEST(AtomicFile, EveryFailedStepIsAnswered) {
  ScratchDir scratch("atomic-faults");
  for (bool fixed_temp : {false, true}) {
    WriteOptions options;
    if (fixed_temp) options.temp_name = ".t.orvelbackup-tmp";
    const auto steps = steps_of_write(scratch.dir(), options);
    ASSERT_GE(steps, 5u);
    for (std::uint64_t at = 1; at <= steps; ++at) {
      auto target = scratch.dir() / "t";
      ASSERT_TRUE(write_file_atomic(target, "old"));
      set_fault_plan({.at = at, .error = ENOSPC});
      auto r = write_file_atomic(target, "new", options);
      clear_fault_plan();
      ASSERT_FALSE(r) << "step " << at;
      EXPECT_EQ(r.error(), std::error_code(ENOSPC, std::generic_category()));
      auto now = *read_file(target);
      EXPECT_TRUE(now == "old" || (now == "new" && at == steps)) << "step " << at << ": " << now;
      EXPECT_EQ(entries(scratch.dir()), 1u) << "step " << at;
      // The temporary is named up to its flush, the target from the rename on.
      const bool names_temp = r.error().path.parent_path() == scratch.dir() &&
                              r.error().path.filename().string().ends_with(kTempSuffix);
      EXPECT_TRUE(names_temp || r.error().path == target)
          << "step " << at << ": " << r.error().path;
      if (at <= steps - 2) {
        EXPECT_TRUE(names_temp) << "step " << at;
      } else {
        EXPECT_EQ(r.error().path, target) << "step " << at;
      }
    }
  }
}

// Another file's content is copied piece by piece; a source that cannot be
// read is named as such and leaves the target and the folder as they were.
TEST(AtomicFile, WritesAnotherFilesContentAndNamesAnUnreadableSource) {
  ScratchDir scratch("atomic-source");
  const auto source = scratch.dir() / "source";
  std::string big;
  for (int i = 0; big.size() < 300'000; ++i) big += std::to_string(i) + ',';
  ASSERT_TRUE(write_file_atomic(source, big));
  const auto target = scratch.dir() / "target";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  ::chmod(target.c_str(), 0600);
  ASSERT_TRUE(write_file_atomic(target, FileContent{source}));
  EXPECT_EQ(*read_file(target), big);
  EXPECT_EQ(perms_of(target), fs::perms::owner_read | fs::perms::owner_write);

  const auto fifo = scratch.dir() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path source;
    std::errc error;
  };
  for (const auto& c : {Case{scratch.dir() / "missing", std::errc::no_such_file_or_directory},
                        Case{fifo, std::errc::invalid_argument}}) {
    auto r = write_file_atomic(target, FileContent{c.source}, {.temp_name = ".target.tmp"});
    ASSERT_FALSE(r) << c.source;
    EXPECT_EQ(r.error(), std::make_error_code(c.error)) << c.source;
    EXPECT_EQ(r.error().path, c.source);
    EXPECT_EQ(*read_file(target), big);
    EXPECT_FALSE(fs::exists(scratch.dir() / ".target.tmp"));
  }
}

// A crash at each step leaves the old or the new file whole.
TEST(AtomicFileDeathTest, ACrashAtAnyStepLeavesOldOrNew) {
  // The fast style forks without running the test again, so the child
  // writes in this test's own folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  ScratchDir scratch("atomic-crash");
  const auto steps = steps_of_write(scratch.dir());
  for (std::uint64_t at = 1; at <= steps; ++at) {
    auto target = scratch.dir() / "t";
    auto first = write_file_atomic(target, "old");
    ASSERT_TRUE(first) << "step " << at << ": " << first.error().message();
    EXPECT_EXIT(
        {
          set_fault_plan({.at = at, .crash = true});
          (void)write_file_atomic(target, "new");
          ::_exit(0);
        },
        testing::ExitedWithCode(kCrashExitCode), "");
    auto now = *read_file(target);
    EXPECT_TRUE(now == "old" || now == "new") << "step " << at;
    if (at == 1) {
      EXPECT_EQ(now, "old");
    }
    if (at == steps) {
      EXPECT_EQ(now, "new");  // the folder's flush comes after the rename
    }
  }
}

TEST(FileLayer, CountsCallsAndFailsTheChosenOne) {
  ScratchDir scratch("file-layer");
  auto deep = scratch.dir() / "a" / "b" / "c";
  clear_fault_plan();
  ASSERT_TRUE(make_dirs(deep, 0700));
  EXPECT_EQ(file_layer_calls(), 3u);  // one mkdir per missing folder
  EXPECT_EQ(perms_of(deep), fs::perms::owner_all);
  ASSERT_TRUE(make_dirs(deep));  // existing folders are fine
  EXPECT_EQ(file_layer_calls(), 3u);

  set_fault_plan({.at = 2, .error = EIO});
  EXPECT_FALSE(write_file_atomic(deep / "x", "1", {.sync_folder = false}));
  EXPECT_FALSE(fs::exists(deep / "x"));
  clear_fault_plan();

  // A link inside a tree is removed, not followed.
  ScratchDir outside("file-layer-outside");
  ASSERT_TRUE(write_file_atomic(outside.dir() / "keep", "k"));
  fs::create_symlink(outside.dir(), deep / "link");
  ASSERT_TRUE(write_file_atomic(deep / "f", "f"));
  ASSERT_TRUE(remove_tree(scratch.dir() / "a"));
  EXPECT_FALSE(fs::exists(scratch.dir() / "a"));
  EXPECT_TRUE(fs::exists(outside.dir() / "keep"));
  EXPECT_TRUE(remove_tree(scratch.dir() / "a"));  // a missing tree is fine
  EXPECT_TRUE(remove_file(scratch.dir() / "none"));

  ASSERT_TRUE(write_file_atomic(scratch.dir() / "from", "m"));
  set_fault_plan({.at = 1, .error = ENOSPC});
  auto moved = rename_path(scratch.dir() / "from", scratch.dir() / "to");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().value(), ENOSPC);
  clear_fault_plan();
  EXPECT_TRUE(rename_path(scratch.dir() / "from", scratch.dir() / "to"));
  EXPECT_TRUE(sync_folder(scratch.dir()));
  EXPECT_FALSE(sync_folder(scratch.dir() / "none"));
}

// A plan may last, as a disk that stays full: every call from its Nth on
// fails until it is lifted. One that reaches reads fails the opens and
// read(2) calls of file_read, counted apart from the changes.
TEST(FileLayer, APersistentPlanFailsEveryLaterCallAndAReadPlanReachesReads) {
  ScratchDir scratch("file-layer-plans");
  const auto file = scratch.dir() / "f";
  ASSERT_TRUE(write_file_atomic(file, "old"));
  const auto calls = steps_of_write(scratch.dir());
  ASSERT_GE(calls, 4u);

  set_fault_plan({.at = 2, .error = ENOSPC, .persistent = true});
  EXPECT_FALSE(write_file_atomic(file, "new"));
  for (int i = 0; i < 3; ++i) {
    auto again = write_file_atomic(file, "new");
    ASSERT_FALSE(again) << i;
    EXPECT_EQ(again.error().value(), ENOSPC);
    EXPECT_EQ(remove_file(scratch.dir() / "none").error().value(), ENOSPC);
  }
  EXPECT_EQ(read_file(file), "old") << "a plan on changes leaves reads alone";
  clear_fault_plan();
  ASSERT_TRUE(write_file_atomic(file, "new"));
  EXPECT_EQ(file_layer_reads(), 0u);

  // One read(2) for the bytes and one for the end, after the open.
  ASSERT_TRUE(read_file(file));
  EXPECT_EQ(file_layer_reads(), 3u);
  EXPECT_EQ(file_layer_calls(), calls);
  for (std::uint64_t at = 1; at <= 3; ++at) {
    set_fault_plan({.at = at, .error = EIO, .on = FaultOn::Reads});
    auto read = read_file(file);
    ASSERT_FALSE(read) << at;
    EXPECT_EQ(read.error().value(), EIO) << at;
    EXPECT_EQ(read_file(file), "new") << "a one-shot plan fails one read only";
    EXPECT_TRUE(write_file_atomic(file, "new")) << "a plan on reads leaves changes alone";
  }
  set_fault_plan({.at = 2, .error = EIO, .persistent = true, .on = FaultOn::Reads});
  char buffer[4];
  int chunks = 0;
  EXPECT_EQ(read_file_chunks(file, buffer, [&](std::string_view) { ++chunks; }).error().value(),
            EIO);
  EXPECT_EQ(chunks, 0);
  EXPECT_FALSE(read_file(file));
  EXPECT_FALSE(write_file_atomic(scratch.dir() / "copy", FileContent{file}));
  clear_fault_plan();
  ASSERT_TRUE(write_file_atomic(scratch.dir() / "copy", FileContent{file}));
  EXPECT_EQ(read_file(scratch.dir() / "copy"), "new");
}
