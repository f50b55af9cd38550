/*
 * Tests the files an engine keeps per channel in its state folder, along with the durable write
 * calls beneath them. The fixture points a line context at a scratch folder; tests write through
 * the engine, then read back or damage the raw files behind its back and ask the engine again. The
 * options copy depends on the synced record, which holds its digest, and scans feed the digest
 * cache that later scans answer from. The write tests at the end use the platform's fault plan,
 * which counts file calls and fails a chosen one, so they clear it before counting.
 */
#include "core/engine/state_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "core/client/sha256.hpp"
#include "core/engine/client_write.hpp"
#include "core/engine/scan_line.hpp"
#include "core/json/write.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_layer.hpp"
#include "platform/file_read.hpp"
#include "platform/file_stat.hpp"
#include "tests/fixtures/client_folder.hpp"

using namespace orvel;
using namespace orvel::engine;
using client::Category;
using client::Entry;
namespace fs = std::filesystem;

namespace {

class StateFolder : public ::testing::Test {
 protected:
  StateFolder() {
    context.install.dir = "/nonexistent-client";
    context.state_folder = scratch.dir() / "state" / "ana" / "p7";
  }

  // The channel defaults to Live and does not follow context.install.channel. After a test
  // switches the context's channel, read() and put() still address the live files unless the
  // channel is passed to file() directly.
  fs::path file(std::string_view name, client::Channel channel = client::Channel::Live) const {
    return channel_dir(context.state_folder, channel) / name;
  }
  // A failed read comes back as a marker text, so an expectation can tell a missing file from an
  // empty one.
  std::string read(std::string_view name) const {
    auto bytes = platform::read_file(file(name));
    return bytes ? *bytes : "(absent)";
  }
  // Puts bytes in place without going through the engine's own writers. ASSERT_TRUE in a helper
  // leaves only the helper, so the calling test runs on after a failed put.
  void put(std::string_view name, std::string_view bytes) const {
    fs::create_directories(file(name).parent_path());
    ASSERT_TRUE(platform::write_file_atomic(file(name), bytes));
  }

  fixtures::ScratchDir scratch{"state-folder"};
  LineContext context;
};

// Size and digest are computed from the content given, so a copy of exactly these bytes is one the
// record vouches for.
Entry options_entry(std::string_view content) {
  return Entry{Category::Options,
               "conf/clientoptions.json",
               content.size(),
               client::sha256_hex(content),
               5,
               "c0"};
}

}  // namespace

TEST_F(StateFolder, WriteSyncedRecordsVersionFilesAndOptions) {
  const std::string options = "{\n    \"a\": 1\n}\n";
  const Entry minimap{Category::Minimap, "minimap/m.png", 1, std::string(64, 'a'), 9, {}};
  // The version goes in as a number, negative ones included, and is stored and read back as a JSON
  // string.
  ASSERT_TRUE(write_synced(context, -12, {options_entry(options), minimap}, options));

  // The 24 bytes run from the opening brace to the two blanks that indent the next member, which
  // pins version as the first member and the indent as two.
  EXPECT_EQ(read("synced.json").substr(0, 24), "{\n  \"version\": \"-12\",\n  ");
  EXPECT_NE(read("synced.json").back(), '\n');
  EXPECT_EQ(read("options.json"), options);
  auto synced = read_synced(context);
  ASSERT_TRUE(synced);
  EXPECT_EQ(synced->version, "-12");
  ASSERT_EQ(synced->files.size(), 2u);
  EXPECT_EQ(synced->files[1].path, "minimap/m.png");
  EXPECT_EQ(synced_options(context, *synced), options);
  EXPECT_FALSE(fs::exists(file("synced.tmp")));

  // A version without an options file takes options.json away.
  ASSERT_TRUE(write_synced(context, 13, {minimap}, std::nullopt));
  EXPECT_EQ(read("options.json"), "(absent)");
  EXPECT_EQ(read_synced(context)->version, "13");
  // ...and succeeds when there is nothing to take.
  EXPECT_TRUE(write_synced(context, 14, {}, std::nullopt));
}

TEST_F(StateFolder, OptionsCopyBelievedOnlyWhenSyncedNamesItsDigest) {
  const std::string saved = "{\n    \"a\": 1\n}\n";
  ASSERT_TRUE(write_synced(context, 3, {options_entry(saved)}, saved));
  // A copy of the record, held fixed while the options file changes under it, so the checks below
  // vary one side only.
  const auto synced = *read_synced(context);

  put("options.json", "{\n    \"a\": 1");  // torn
  EXPECT_FALSE(synced_options(context, synced));
  // These bytes have the same length as the saved ones, 15, so a size check alone would accept
  // them; only the digest tells them apart.
  put("options.json", "{\n    \"a\": 2\n}\n");  // a later version's, synced.json not yet moved
  EXPECT_FALSE(synced_options(context, synced));
  fs::remove(file("options.json"));
  EXPECT_FALSE(synced_options(context, synced));
  put("options.json", saved);
  EXPECT_EQ(synced_options(context, synced), saved);
  // The right bytes are on disk again here, yet without an options entry there is no digest to
  // hold them against, so the answer is none.
  EXPECT_FALSE(synced_options(context, client::Synced{"3", {}}));  // names no options file
}

TEST_F(StateFolder, DamagedSyncedCountsAsNone) {
  EXPECT_FALSE(read_synced(context));
  // In turn: cut short, not an object, a version that is a number, no files member, and a repeated
  // version key. The last must not be settled by picking one of the two values.
  for (std::string_view text :
       {"{", "[]", "{\"version\": 3, \"files\": []}", "{\"version\": \"3\"}",
        "{\"version\": \"3\", \"files\": [], \"version\": \"4\"}"}) {
    put("synced.json", text);
    EXPECT_FALSE(read_synced(context)) << text;
  }
  // An unknown member is tolerated, unlike a repeated one.
  put("synced.json", "{\"version\": \"3\", \"files\": [], \"extra\": 1}");
  EXPECT_TRUE(read_synced(context));
}

TEST_F(StateFolder, StateFilesChangedBehindTheEngineAreReadAnew) {
  const Entry minimap{Category::Minimap, "minimap/m.png", 1, std::string(64, 'a'), 9, {}};
  ASSERT_TRUE(write_synced(context, 1, {minimap}, std::nullopt));
  EXPECT_EQ(read_synced(context)->version, "1");
  EXPECT_EQ(read_synced(context)->files.size(), 1u);
  put("synced.json", "{\"version\": \"2\", \"files\": []}");
  EXPECT_EQ(read_synced(context)->version, "2");
  EXPECT_TRUE(read_synced(context)->files.empty());
  put("synced.json", "{\"version\": \"2\", \"files\": [");
  EXPECT_FALSE(read_synced(context));
  fs::remove(file("synced.json"));
  EXPECT_FALSE(read_synced(context));

  // Same size, written in place (same inode) or renamed over it: each is
  // a change the kept record must not hide.
  ASSERT_TRUE(write_synced(context, 3, {}, std::nullopt));
  ASSERT_EQ(read_synced(context)->version, "3");
  // Taken before the edit so that the time set below is surely different from the one the kept
  // record saw, however coarse the file system's clock is.
  const auto written_at = fs::last_write_time(file("synced.json"));
  {
    // Opening for both in and out keeps the existing content; out alone would truncate the file.
    // One byte is overwritten, so size and inode stay as they were.
    std::ofstream in_place(file("synced.json"), std::ios::binary | std::ios::in | std::ios::out);
    // The version's digit is the first 3 in the file, since only the member name and punctuation
    // come before it.
    in_place.seekp(std::streamoff(read("synced.json").find('3')));
    in_place << '4';
  }
  // The time moves backwards by an hour. A test for "newer than the record" would miss this edit;
  // any difference in time has to count.
  fs::last_write_time(file("synced.json"), written_at - std::chrono::hours(1));
  EXPECT_EQ(read_synced(context)->version, "4");
  std::string five = read("synced.json");
  // The search finds the opening quote of "4", and one past it is the digit. Replacing it keeps
  // the size, and put() then renames a new file over the old.
  five[five.find("\"4\"") + 1] = '5';
  put("synced.json", five);
  EXPECT_EQ(read_synced(context)->version, "5");
  // Asked twice, so the answer must also hold when nothing changed since the last read.
  EXPECT_EQ(read_synced(context)->version, "5");

  // The triple is size, modified time, digest, so the 2 is what the last line of this test reads
  // back as modified.
  const client::HashCache cache{{"minimap/m.png", {1, 2, std::string(64, 'a')}}};
  ASSERT_TRUE(write_hash_cache(context, cache));
  EXPECT_EQ(read_hash_cache(context).size(), 1u);
  put("hashes.json", "{}");
  EXPECT_TRUE(read_hash_cache(context).empty());
  ASSERT_TRUE(write_hash_cache(context, cache));
  EXPECT_EQ(read_hash_cache(context).at("minimap/m.png").modified, 2u);
}

TEST_F(StateFolder, ChannelsKeepTheirOwnFiles) {
  // The bytes are stored although the list has no options entry; write_synced takes the two
  // arguments as given.
  ASSERT_TRUE(write_synced(context, 1, {}, std::string("live options")));
  context.install.channel = client::Channel::Test;
  EXPECT_FALSE(read_synced(context));
  // No options for the test channel means removing that channel's copy. The check two lines on
  // shows that the live copy outlives it.
  ASSERT_TRUE(write_synced(context, 2, {}, std::nullopt));
  EXPECT_EQ(channel_dir(context), context.state_folder / "test");
  EXPECT_EQ(*platform::read_file(file("options.json", client::Channel::Live)), "live options");
  context.install.channel = client::Channel::Live;
  EXPECT_EQ(read_synced(context)->version, "1");
}

TEST_F(StateFolder, HashCacheFileForm) {
  // The keys are given out of order and must come out sorted. The 19-digit time is above 2^53, so
  // a trip through a double would change its last digits.
  client::HashCache cache{{"minimap/b", {7, 1'700'000'000'123'456'789u, std::string(64, 'b')}},
                          {"characterdata/1/a", {0, 0, std::string(64, 'a')}}};
  ASSERT_TRUE(write_hash_cache(context, cache));
  EXPECT_EQ(read("hashes.json"), "{\n  \"characterdata/1/a\": [\n    0,\n    0,\n    \"" +
                                     std::string(64, 'a') +
                                     "\"\n  ],\n  \"minimap/b\": [\n    7,\n    "
                                     "1700000000123456789,\n    \"" +
                                     std::string(64, 'b') + "\"\n  ]\n}");
  auto back = read_hash_cache(context);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back["minimap/b"].modified, 1'700'000'000'123'456'789u);
  EXPECT_EQ(back["minimap/b"].sha256, std::string(64, 'b'));

  // An empty object is a valid cache with no entries, which is different from the failed parses
  // below.
  EXPECT_TRUE(parse_hash_cache("{}")->empty());
  const std::string d = "\"" + std::string(64, 'c') + "\"";
  // In turn: not an object, too few members, too many, a negative size, a fractional time, a
  // malformed digest, and an object where the triple belongs.
  for (std::string bad : std::vector<std::string>{
           "[]", "{\"a\": [1, 2]}", "{\"a\": [1, 2, " + d + ", 4]}", "{\"a\": [-1, 2, " + d + "]}",
           "{\"a\": [1, 2.5, " + d + "]}", "{\"a\": [1, 2, \"ABC\"]}", "{\"a\": {\"size\": 1}}"}) {
    EXPECT_FALSE(parse_hash_cache(bad)) << bad;
  }
  // One bad value throws the whole cache away: every file is hashed again.
  put("hashes.json", "{\"minimap/b\": [7, 1, " + d + "], \"minimap/c\": [1, 2]}");
  EXPECT_TRUE(read_hash_cache(context).empty());
}

namespace {

// The cache's file as it was written member by member through operator[],
// which looks each key up: the appending writer must give the same bytes.
json::Value hash_cache_by_lookup(const client::HashCache& cache) {
  json::Value out = json::Value::object();
  for (const auto& [path, d] : cache) {
    json::Value triple = json::Value::array();
    triple.push_back(d.size);
    triple.push_back(d.modified);
    triple.push_back(d.sha256);
    out[path] = std::move(triple);
  }
  return out;
}

}  // namespace

TEST(HashCacheText, SameBytesAsTheWriterThatLookedEachKeyUp) {
  const std::string a(64, 'a'), f(64, 'f');
  client::HashCache many;
  // 3001 is prime and does not divide 7919, so the 3000 values of i give 3000 different keys in
  // scattered order: 0, 1917, 833 and so on. The numbers are not padded, so byte order differs
  // from numeric order: m10.bin sorts before m2.bin.
  for (int i = 0; i < 3000; ++i)
    many["minimap/m" + std::to_string(i * 7919 % 3001) + ".bin"] = {
        static_cast<std::uint64_t>(i), 1'700'000'000'000'000'000u + i,
        client::sha256_hex(std::to_string(i))};
  const std::vector<client::HashCache> table{
      {},
      {{"minimap/only", {0, 0, a}}},
      // Prefixes, a blank and a byte above ASCII sort by their bytes.
      {{"minimap/a", {1, 2, a}},
       {"minimap/a b", {3, 4, f}},
       {"minimap/a/b", {5, 6, a}},
       {"minimap/\xc3\xa9", {7, 8, f}},
       {"minimap/Z", {9, 10, a}}},
      // Texts the writer escapes, and the largest numbers.
      {{"characterdata/1/\"q\"\\\t", {UINT64_MAX, UINT64_MAX, a}}},
      many};
  for (const auto& cache : table) {
    EXPECT_EQ(hash_cache_text(cache),
              json::write(hash_cache_by_lookup(cache), json::Layout::Pretty2))
        << cache.size() << " entries";
    // Equal bytes could still be unreadable ones, so the text is also parsed; the size check shows
    // that no key was lost or merged.
    auto back = parse_hash_cache(hash_cache_text(cache));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), cache.size());
  }
}

// The line keeps the digest cache between its scans and writes hashes.json
// only when a scan changed it; a run that ends between its scan and storing
// the cache (its request failed) loses nothing the scan learnt.
TEST_F(StateFolder, HashCacheIsWrittenWhenAScanChangedIt) {
  // Seconds since the epoch. The cache holds nanoseconds, hence the factor in the last check of
  // this test.
  constexpr std::int64_t kOld = 1'600'000'000;
  fixtures::ClientFolder client("state-cache-client");
  context.install.dir = client.dir();
  context.parts = {changes::Part::Minimap};
  client.write("minimap/a.png", "aaaa");
  client.set_modified("minimap/a.png", kOld);
  ASSERT_TRUE(scan_line(context, std::nullopt));
  // The stat result serves as the file's fingerprint: a rewrite, even with equal bytes, would go
  // through a new temporary and show up as a difference.
  const auto written = platform::stat_path(file("hashes.json"));
  ASSERT_TRUE(written);
  ASSERT_TRUE(scan_line(context, std::nullopt));
  EXPECT_EQ(platform::stat_path(file("hashes.json")), written) << "rewritten unchanged";

  client.write("minimap/b.png", "bbbb");
  client.set_modified("minimap/b.png", kOld);
  // scan_folder hashes b.png but does not store the cache, whereas scan_line does both. What it
  // learnt lives on only in memory.
  ASSERT_TRUE(scan_folder(context));  // dropped unstored
  EXPECT_EQ(platform::stat_path(file("hashes.json")), written);
  // Other bytes of the same size and time: the dropped scan's record answers.
  client.write("minimap/b.png", "cccc");
  client.set_modified("minimap/b.png", kOld);
  auto list = scan_line(context, std::nullopt);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  // The file now holds "cccc", so the digest of "bbbb" can only have come from the kept record.
  // Size and time are what the cache goes by.
  EXPECT_EQ((*list)[1].entry.sha256, client::sha256_hex("bbbb"));
  // This scan changed nothing, yet the file now holds the record.
  auto on_disk = parse_hash_cache(read("hashes.json"));
  ASSERT_TRUE(on_disk);
  ASSERT_TRUE(on_disk->contains("minimap/b.png"));
  EXPECT_EQ(on_disk->at("minimap/b.png").sha256, client::sha256_hex("bbbb"));

  // Only the time moves, by one second; the content stays "aaaa". That alone makes the entry stale
  // and the file due for writing.
  client.set_modified("minimap/a.png", kOld + 1);
  ASSERT_TRUE(scan_line(context, std::nullopt));
  EXPECT_EQ(parse_hash_cache(read("hashes.json"))->at("minimap/a.png").modified,
            static_cast<std::uint64_t>(kOld + 1) * 1'000'000'000u);
}

// The digest cache is only a cache: it is replaced through its temporary
// and a rename like every state file, but neither flushed nor its folder.
TEST_F(StateFolder, HashCacheIsWrittenWithoutFlushes) {
  const client::HashCache cache{{"minimap/m.png", {1, 2, std::string(64, 'a')}}};
  // Making folders costs file calls too. Doing it before the count leaves just the steps of the
  // write itself in both figures.
  ASSERT_TRUE(write_hash_cache(context, cache));  // the folders made first
  platform::clear_fault_plan();
  ASSERT_TRUE(write_hash_cache(context, cache));
  const auto cache_steps = platform::file_layer_calls();
  // Sets the call count back to zero, so the second figure does not include the first write's
  // calls.
  platform::clear_fault_plan();
  ASSERT_TRUE(write_state_file(file("other.json"), hash_cache_text(cache)));
  // The two extra calls of a state file's write are the flush of the temporary and the flush of
  // its folder.
  EXPECT_EQ(cache_steps + 2, platform::file_layer_calls());
  EXPECT_EQ(read("hashes.json"), read("other.json"));
}

TEST_F(StateFolder, FailedWriteNamesTheFileAndKeepsTheFormerOne) {
  ASSERT_TRUE(write_json_atomic(file("shots.json"), json::Value::object()));
  EXPECT_EQ(read("shots.json"), "{}");
  // A folder in the way of the rename.
  fs::create_directories(file("hashes.json") / "x");
  auto failed = write_json_atomic(file("hashes.json"), json::Value::object());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, client::CoreError::Kind::Io);
  // The temporary could be written, so the error names the target that the rename could not
  // replace.
  EXPECT_EQ(failed.error().io_path, file("hashes.json"));
  EXPECT_TRUE(fs::is_directory(file("hashes.json") / "x"));
  // A file in the way of the channel folder.
  const fs::path shots = file("shots.json");
  // The state folder is now a regular file, so no folder can be made beneath it. The error names
  // the folder that could not be made rather than synced.json, which was never reached.
  context.state_folder = shots;
  auto blocked = write_synced(context, 1, {}, std::nullopt);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().io_path, channel_dir(context));
  EXPECT_EQ(*platform::read_file(shots), "{}");
}

TEST_F(StateFolder, ShotsActivityReachesTheSinkWhenThereIsOne) {
  // The context's activity callback is still empty here, and calling an empty std::function would
  // throw, so the report has to check first. It is not kept for later either: only the second
  // report, with 30 bytes, arrives.
  report_shots_activity(context, 1, 2, 3);  // no sink: nothing happens
  std::vector<Activity> seen;
  context.activity = [&](const Activity& a) { seen.push_back(a); };
  report_shots_activity(context, 1, 2, 30);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(json::write(activity_to_json(seen[0])),
            "{\"what\":\"shots\",\"done\":1,\"total\":2,\"bytes\":30}");
}

// A failed write names the file it failed on: the temporary (a state file's
// "<name>.tmp", a client file's ".<name>.orvelbackup-tmp") until it is
// complete and flushed, the target from the rename on.
TEST(DurableWrites, AFailureNamesTheTemporaryUntilTheRename) {
  fixtures::ScratchDir scratch("durable-names");
  const fs::path state = scratch.dir() / "synced.json";
  const fs::path client_file = scratch.dir() / "clientoptions.json";
  const json::Value value = {{"version", "1"}};
  struct Case {
    fs::path target, temp;
    std::function<std::expected<void, client::CoreError>()> write;
  };
  // The order matters: the third case copies from the state file, which exists only because the
  // first case has written it.
  const std::vector<Case> cases = {
      {state, scratch.dir() / "synced.tmp", [&] { return write_json_atomic(state, value); }},
      {client_file, scratch.dir() / ".clientoptions.json.orvelbackup-tmp",
       [&] { return write_file_durable(client_file, "{}"); }},
      {client_file, scratch.dir() / ".clientoptions.json.orvelbackup-tmp",
       [&] { return write_file_durable(client_file, FileContent{state}); }},
  };
  for (const auto& c : cases) {
    platform::clear_fault_plan();
    // An undisturbed run first, to learn how many file calls the write makes. It also leaves the
    // target in place, so the failing runs below replace an existing file.
    ASSERT_TRUE(c.write());
    const auto calls = platform::file_layer_calls();
    std::vector<std::string> named;  // "temp" or "target", call by call
    // Calls are counted from 1. Each round fails exactly one of them, and the write must report
    // it: no failed step may be swallowed.
    for (std::uint64_t at = 1; at <= calls; ++at) {
      platform::set_fault_plan({.at = at, .error = ENOSPC, .crash = false});
      auto r = c.write();
      // Cleared before the checks, so the plan cannot touch what follows.
      platform::clear_fault_plan();
      ASSERT_FALSE(r) << c.target << " call " << at;
      const std::string says = r.error().text();
      const std::string no_space =
          ": " + std::make_error_code(std::errc::no_space_on_device).message();
      if (says == c.temp.string() + no_space) {
        named.push_back("temp");
      } else if (says == c.target.string() + no_space) {
        named.push_back("target");
      } else if (says != scratch.dir().string() + no_space) {
        ADD_FAILURE() << c.target << " call " << at << ": " << says;
      }
      // Whichever step failed, the temporary is gone afterwards.
      EXPECT_FALSE(fs::exists(c.temp)) << c.target << " call " << at;
    }
    // Making, writing and flushing the temporary name it; the rename and
    // the folder's flush name the target.
    ASSERT_GE(named.size(), 4u) << c.target;
    // With temp, temp, temp, target, target the first target is at index 3 and no temp follows it.
    // If no target were named, the search would give the end and the final count would catch it.
    const auto first_target = std::find(named.begin(), named.end(), "target");
    EXPECT_GE(first_target - named.begin(), 3) << c.target;
    EXPECT_EQ(std::count(first_target, named.end(), "temp"), 0) << c.target;
    EXPECT_GE(std::count(first_target, named.end(), "target"), 1) << c.target;
  }
}

// A replaced file keeps its permission bits, whichever way the engine writes
// it: a player's private settings file stays private, an executable stays
// one.
TEST(DurableWrites, AReplacedFileKeepsItsMode) {
  fixtures::ScratchDir scratch("durable-modes");
  const fs::path source = scratch.dir() / "source";
  ASSERT_TRUE(platform::write_file_atomic(source, "from a file"));
  // The conf folder does not exist yet, so the first durable write also has to make the parent.
  const fs::path client_file = scratch.dir() / "conf" / "clientoptions.json";
  const fs::path state = scratch.dir() / "synced.json";
  struct Writer {
    const char* what;
    fs::path target;
    std::function<std::expected<void, client::CoreError>()> write;
  };
  const std::vector<Writer> writers = {
      {"bytes", client_file, [&] { return write_file_durable(client_file, "{}"); }},
      {"a file's content", client_file,
       [&] { return write_file_durable(client_file, FileContent{source}); }},
      {"a state file", state, [&] { return write_json_atomic(state, json::Value::object()); }},
  };
  for (const auto& w : writers) {
    // None of these is 0644, the usual outcome of creating a file under a umask of 022, so a
    // writer that ignored the former mode would not pass by luck.
    for (unsigned mode : {0600u, 0640u, 0755u, 0604u}) {
      // The first write makes sure there is a file to chmod; the second is the replacement under
      // test.
      ASSERT_TRUE(w.write()) << w.what;
      ASSERT_EQ(::chmod(w.target.c_str(), mode), 0);
      ASSERT_TRUE(w.write()) << w.what;
      struct stat st {};
      ASSERT_EQ(::stat(w.target.c_str(), &st), 0);
      // The mask drops the file type bits that st_mode also carries: 0100600 for a regular file
      // becomes 0600.
      EXPECT_EQ(st.st_mode & 07777, mode) << w.what << " over " << std::oct << mode;
    }
  }
}
