/*
 * Checks the engine's write and undo steps against real folders on disk, from path acceptance
 * through durable writes to recovery of a half-finished change. The write tests run one step many
 * times, placing a crash or an error at successive calls and inspecting the file after each run.
 * The undo tests build entries under a scratch folder, with a hand-set clock where names depend on
 * time. The last test follows the order the engine relies on: copies first, then the journal, then
 * the changes, so that recovery has something to put back.
 */
#include "core/engine/undo_entries.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/client_write.hpp"
#include "platform/file_layer.hpp"
#include "tests/core/engine/fault_child.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/hostile_paths.hpp"

using namespace orvel;
using namespace orvel::engine;
using fixtures::ClientFolder;
using fixtures::ScratchDir;

namespace {

// The clock is set in nanoseconds while entry names count whole seconds, so tests multiply by
// this.
constexpr std::int64_t kSecond = 1'000'000'000;

// Keeps the order it is given, so comparing its result checks the sorting of the entries as well
// as which ones exist.
std::vector<std::string> names_of(const std::vector<std::filesystem::path>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.filename().string());
  return out;
}

}  // namespace

TEST(ClientPath, AcceptsSettingsFilesAndRefusesEverythingElse) {
  const std::filesystem::path root = "/r";
  EXPECT_EQ(*client_path(root, "conf/clientoptions.json"), root / "conf" / "clientoptions.json");
  EXPECT_EQ(*client_path(root, "characterdata/12/hotkeys.json"),
            root / "characterdata" / "12" / "hotkeys.json");
  EXPECT_EQ(*client_path(root, "minimap/floor-7.png"), root / "minimap" / "floor-7.png");
  EXPECT_EQ(*client_path(root, "screenshots/a.png"), root / "screenshots" / "a.png");

  // Each entry breaks a rule of shape: a folder that is not a number, an extra level, an empty or
  // dotted part, a backslash, colon or NUL, or a file outside the accepted set. The NUL case
  // passes its length, 11, because a plain literal would stop at "minimap/a" and be a valid path.
  const std::string refused[] = {"characterdata/1a/x",
                                 "minimap/deeper/x.png",
                                 "minimap/../x",
                                 "minimap/a\\b",
                                 "minimap/a:b",
                                 "../x",
                                 "/etc/x",
                                 "conf/../../x",
                                 "characterdata/1/../../../x",
                                 std::string("minimap/a\0b", 11),
                                 "",
                                 "minimap/",
                                 "minimap//x",
                                 "minimap/./x",
                                 "conf/other.json",
                                 "package.json",
                                 "conf\\clientoptions.json"};
  for (const auto& path : refused) {
    auto r = client_path(root, path);
    ASSERT_FALSE(r) << path;
    // The message starts with the path exactly as given, so the empty path yields a text that
    // begins with the colon.
    EXPECT_EQ(r.error().text(), path + ": caminho fora da pasta do cliente");
  }
  for (auto path : fixtures::kHostilePaths) EXPECT_FALSE(client_path(root, path)) << path;
}

TEST(ClientWrite, ReplacesThroughItsFixedTemporaryAndLeavesNoneBehind) {
  ClientFolder client;
  client.options("{\"old\": 1}\n");
  auto target = client.path("conf/clientoptions.json");
  EXPECT_EQ(client_temp_name(target), ".clientoptions.json.orvelbackup-tmp");
  // A path without a file name still needs a usable temporary name, so "f" stands in for the
  // missing part.
  EXPECT_EQ(client_temp_name("/"), ".f.orvelbackup-tmp");

  const std::string fresh = "{\"new\": 2}\n";
  // The same step is used for counting and for crashing, so position n means the same call in
  // both. Its result is dropped because the file on disk is what gets judged.
  auto step = [&] { (void)write_file_durable(target, fresh); };
  const auto calls = engine_test::count_calls(step);
  ASSERT_GT(calls, 3u);

  // A crash at each step: the file is old or new, and the only thing that can
  // be left beside it is the temporary of the fixed name.
  bool saw_temp = false;
  for (std::uint64_t at = 1; at <= calls; ++at) {
    // Restores the old text, since a late crash may already have put the new one in place and the
    // next round must start from a known state.
    client.options("{\"old\": 1}\n");
    // The special exit code shows that the child stopped at the planned call, not by finishing or
    // failing in some other way.
    ASSERT_EQ(engine_test::run_crashing_at(at, step), platform::kCrashExitCode) << at;
    auto now = client.read("conf/clientoptions.json");
    EXPECT_TRUE(now == "{\"old\": 1}\n" || now == fresh) << at;
    for (const auto& [name, bytes] : engine_test::files_below(client.path("conf"))) {
      if (name == "clientoptions.json") continue;
      EXPECT_EQ(name, ".clientoptions.json.orvelbackup-tmp") << at;
      saw_temp = true;
    }
  }
  // Without this, the name check in the loop could pass by never having met a temporary file.
  EXPECT_TRUE(saw_temp);

  // Missing folders are made; nothing but the file is left.
  ASSERT_TRUE(write_file_durable(client.path("characterdata/7/a.json"), "x"));
  EXPECT_EQ(client.read("characterdata/7/a.json"), "x");
  // A temporary left in the new folder would raise this count to 2.
  EXPECT_EQ(engine_test::files_below(client.path("characterdata")).size(), 1u);
}

TEST(ClientWrite, AFailedStepNamesWhatFailedAndKeepsTheOldFile) {
  ClientFolder client;
  client.options("old");
  for (int error : {ENOSPC, EIO}) {
    // There is no upper bound here: once the position lies past the last call, no fault fires, the
    // write succeeds and the loop ends. With six calls, the seventh round would be the one that
    // breaks out.
    for (std::uint64_t at = 1;; ++at) {
      platform::set_fault_plan({.at = at, .error = error, .crash = false});
      auto r = write_file_durable(client.path("conf/clientoptions.json"), "new");
      // Cleared before anything is checked, so the planned fault cannot hit the reads and the
      // reset that follow.
      platform::clear_fault_plan();
      if (r) break;
      EXPECT_EQ(r.error().kind, client::CoreError::Kind::Io);
      EXPECT_NE(r.error().text().find("clientoptions.json"), std::string::npos);
      auto now = client.read("conf/clientoptions.json");
      // Both texts are allowed because a step may fail after the new file is already in place. An
      // error therefore does not promise that the old text is still there.
      EXPECT_TRUE(now == "old" || now == "new");
      client.options("old");
    }
  }
}

TEST(UndoEntries, NamesSameSecondStepsApartAndNeverBeforeAnOlderEntry) {
  ScratchDir state("undo");
  auto undo = state.dir() / "undo";
  platform::ManualClock clock(100 * kSecond + 5);
  auto make = [&](const std::filesystem::path& p) { std::filesystem::create_directories(p); };

  // The call proposes a name without making the folder. Until the caller creates it, asking again
  // gives the same answer.
  auto first = new_undo_dir(undo, clock);
  EXPECT_EQ(first.filename(), "100");
  EXPECT_EQ(new_undo_dir(undo, clock).filename(), "100") << "creates nothing";
  make(first);
  auto second = new_undo_dir(undo, clock);
  EXPECT_EQ(second.filename(), "100-2");
  make(second);
  // Creates "100-3", which sets the highest suffix for the check below.
  make(new_undo_dir(undo, clock));
  std::filesystem::remove_all(second);
  // The gap left by "100-2" is not filled. Reusing it would sort the newest entry before "100-3",
  // and pruning would then drop entries in the wrong order.
  EXPECT_EQ(new_undo_dir(undo, clock).filename(), "100-4");

  // With the clock set back, the second of the newest entry, 100, is used instead of 90, so a new
  // entry still sorts last.
  clock.set_unix_nanos(90 * kSecond);
  EXPECT_EQ(new_undo_dir(undo, clock).filename(), "100-4");
  clock.set_unix_nanos(101 * kSecond);
  EXPECT_EQ(new_undo_dir(undo, clock).filename(), "101");
  clock.set_unix_nanos(-5 * kSecond);
  // A time before the epoch becomes 0. The folder "none" is used because the entries in the other
  // one would lift the name to 100.
  EXPECT_EQ(new_undo_dir(state.dir() / "none", clock).filename(), "0");
}

TEST(UndoEntries, PruneKeepsTheFiveNewestBySecondsThenSuffix) {
  ScratchDir state("undo");
  auto undo = state.dir() / "undo";
  // Text order would put "100-10" before "100-2" and "99" last.
  for (const char* name : {"100-10", "99", "100", "102", "100-2", "101", "100-3"})
    std::filesystem::create_directories(undo / name);
  // Files inside the entries show that pruning removes a folder with its contents: "99" holds a
  // journal and still goes, as one of the two oldest of seven.
  std::ofstream(undo / "99" / "journal.undone.json") << "{}";
  std::ofstream(undo / "100-3" / "journal.json") << "{}";

  EXPECT_EQ(names_of(list_undo_entries(undo)),
            (std::vector<std::string>{"99", "100", "100-2", "100-3", "100-10", "101", "102"}));
  prune_undo(undo);
  EXPECT_EQ(names_of(list_undo_entries(undo)),
            (std::vector<std::string>{"100-2", "100-3", "100-10", "101", "102"}));
  prune_undo(undo);
  EXPECT_EQ(list_undo_entries(undo).size(), 5u);
  prune_undo(state.dir() / "missing");  // never fails
}

TEST(UndoEntries, JournalTextRoundTripsWithEmptyListsAsBrackets) {
  ScratchDir state("undo");
  auto entry = state.dir() / "undo" / "7";
  client::Journal journal{"/games/orvel", 7, {}, {"conf/clientoptions.json"}, {}};
  // The entry folder does not exist yet, so writing the journal has to create it.
  ASSERT_TRUE(write_journal(entry, journal));
  std::ifstream in(entry / "journal.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text,
            "{\n  \"root\": \"/games/orvel\",\n  \"at\": 7,\n  \"created\": [],\n"
            "  \"replaced\": [\n    \"conf/clientoptions.json\"\n  ],\n  \"deleted\": []\n}");
  auto back = read_journal(entry);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->replaced, journal.replaced);

  // The byte 0xff cannot occur in UTF-8, so the journal is refused with an error instead of being
  // stored with a changed path.
  journal.root = std::string("/bad\xff", 5);
  EXPECT_EQ(write_journal(entry, journal).error().text(),
            "journal.json: JSON inválido: path contains invalid UTF-8 characters");
  std::ofstream(entry / "journal.json") << "{\"root\": \"/x\"}";
  auto broken = read_journal(entry);
  ASSERT_FALSE(broken);
  // A journal with missing fields reports Json and an absent one reports Io, which lets a caller
  // tell damage from absence.
  EXPECT_EQ(broken.error().kind, client::CoreError::Kind::Json);
  std::filesystem::remove(entry / "journal.json");
  EXPECT_EQ(read_journal(entry).error().kind, client::CoreError::Kind::Io);
}

TEST(UndoEntries, CopiesPutTheFolderBackAndRecoveryFinishesAnInterruptedBring) {
  ClientFolder client;
  ScratchDir state("undo");
  auto undo = state.dir() / "undo";
  client.options("old options");
  client.write("minimap/a.png", "old map");

  // A bring that replaced the options, created a character file and removed
  // a map file, then stopped before it completed: journal and incoming stay.
  auto entry = undo / "50";
  client::Journal journal{client.dir(),
                          50,
                          {"characterdata/3/new.json"},
                          {"conf/clientoptions.json"},
                          {"minimap/a.png"}};
  // The copies must be taken before the folder changes, or they would hold the new contents. The
  // outer result tells whether the call worked, the inner one whether there was a file to copy.
  ASSERT_TRUE(take_copy(client.dir(), entry, "conf/clientoptions.json")->has_value());
  ASSERT_TRUE(take_copy(client.dir(), entry, "minimap/a.png")->has_value());
  // A file that does not exist yet is a success with nothing inside: undoing its creation means
  // removing it, so no copy is needed.
  EXPECT_FALSE(take_copy(client.dir(), entry, "characterdata/3/new.json")->has_value());
  ASSERT_TRUE(write_journal(entry, journal));
  std::filesystem::create_directories(entry / "incoming" / "conf");
  client.options("new options");
  client.write("characterdata/3/new.json", "new");
  // Stands for a write cut off halfway. It uses the name the durable write gives its temporary,
  // and recovery has to clear it as well.
  client.write("characterdata/3/.new.json.orvelbackup-tmp", "half");
  std::filesystem::remove(client.path("minimap/a.png"));

  // A step that failed before its journal existed leaves nothing worth keeping.
  std::filesystem::create_directories(undo / "40" / "incoming" / "minimap");

  bool running = true;
  // Captures the flag by reference, so changing it below changes what the next recovery is told.
  auto probe = [&] { return running; };
  auto refused = recover_undo(undo, probe, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, client::CoreError::Kind::ClientRunning);
  // The refusal comes before any file is touched.
  EXPECT_EQ(client.read("conf/clientoptions.json"), "new options");

  running = false;
  ASSERT_TRUE(recover_undo(undo, probe, {}));
  // Comparing the whole folder shows both halves of the undo: the replaced and deleted files are
  // back, and the created file and its temporary are gone.
  EXPECT_EQ(engine_test::files_below(client.dir()),
            (std::map<std::string, std::string>{{"conf/clientoptions.json", "old options"},
                                                {"minimap/a.png", "old map"}}));
  // The journal's changed name marks the entry as undone, so the next pass finds no journal.json
  // to act on.
  EXPECT_TRUE(std::filesystem::exists(entry / "journal.undone.json"));
  EXPECT_FALSE(std::filesystem::exists(entry / "journal.json"));
  EXPECT_FALSE(std::filesystem::exists(entry / "incoming"));
  EXPECT_FALSE(std::filesystem::exists(undo / "40"));

  // Nothing left to recover: a second pass changes nothing.
  ASSERT_TRUE(recover_undo(undo, probe, {}));
  EXPECT_TRUE(std::filesystem::exists(entry / "files" / "conf" / "clientoptions.json"));
}
