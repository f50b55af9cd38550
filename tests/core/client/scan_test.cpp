/*
 * Checks how client files are sorted into categories, listed, hashed and read back. A scan walks
 * the requested categories, takes digests from the hash cache where size and time still match, and
 * updates that cache in place, so the tests often scan repeatedly with one cache and look at both
 * the result and the records. File times are set by hand, and a manual clock is used where a
 * file's age decides whether its record may be trusted. The options file takes another path: its
 * normalised bytes are kept in the scan result.
 */
#include "core/client/scan.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "core/client/category.hpp"
#include "core/client/options.hpp"
#include "core/client/sha256.hpp"
#include "platform/clock.hpp"
#include "tests/fixtures/client_folder.hpp"

namespace fs = std::filesystem;
using namespace orvel::client;
using orvel::fixtures::ClientFolder;

namespace {

// An old, settled time: far enough from now that the cache may trust it.
constexpr std::int64_t kOld = 1'600'000'000;

// Takes the system clock unless a test passes its own. A failed scan is reported with its error
// text and gives an empty list, so tests that index the result check its size first or rely on
// files they have just written.
std::vector<ScannedFile> scan(
    const ClientFolder& c, std::initializer_list<Category> cats, HashCache& cache,
    const orvel::platform::Clock& clock = orvel::platform::system_clock()) {
  std::vector<Category> list(cats);
  auto r = scan_client(c.dir(), list, cache, clock);
  EXPECT_TRUE(r) << (r ? "" : r.error().text());
  return r ? std::move(*r) : std::vector<ScannedFile>{};
}

// The pointer leads into the caller's vector and is valid just as long as that vector is
// unchanged. It is null when no entry has the path.
const ScannedFile* find(const std::vector<ScannedFile>& files, std::string_view path) {
  for (const auto& f : files)
    if (f.entry.path == path) return &f;
  return nullptr;
}

std::vector<std::string> paths(const std::vector<ScannedFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.entry.path);
  return out;
}

}  // namespace

TEST(Category, TableOfPaths) {
  using C = Category;
  struct Case {
    // A std::string instead of a C string, because some rows carry a NUL inside the path. Their
    // lengths are spelled out: "minimap/" is 8 bytes, and "..", the NUL and "x" make 12.
    std::string path;
    std::optional<C> category;
  };
  const Case cases[] = {
      {"conf/clientoptions.json", C::Options},
      {"conf/clientoptions.json.bak", std::nullopt},
      {"conf/other.json", std::nullopt},
      {"conf/sub/clientoptions.json", std::nullopt},
      {"characterdata/12345/hotkeys.json", C::Characters},
      {"characterdata/12a/x.json", std::nullopt},
      {"characterdata/123/sub/x.json", std::nullopt},
      {"characterdata/123/", std::nullopt},
      {"characterdata/123", std::nullopt},
      {"minimap/x.png", C::Minimap},
      {"minimap/./x.png", std::nullopt},
      {"minimap//x.png", std::nullopt},
      {"minimap/x.png/", std::nullopt},
      {"minimap/..", std::nullopt},
      {"Minimap/x.png", std::nullopt},
      {"/minimap/x.png", std::nullopt},
      {"minimap", std::nullopt},
      {"screenshots/a.png", C::Screenshots},
      {"screenshots/old/a.png", std::nullopt},
      // The system cuts a name at NUL: "..\0x" would act as "..".
      {std::string("minimap/..\0x", 12), std::nullopt},
      {std::string("characterdata/1\0/x", 18), std::nullopt},
      {std::string("screenshots/a\0.png", 18), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(category_of(c.path), c.category) << c.path;
}

// "/a/clients" shares the characters of "/a/client" but is another folder, so a plain prefix test
// would be wrong. The root itself gives an empty path, which differs from no path at all. A name
// that is not valid UTF-8 has no relative path either.
TEST(Category, RelativePathComparesWholeComponents) {
  EXPECT_EQ(relative_path("/a/client", "/a/client/minimap/x.png"), "minimap/x.png");
  EXPECT_EQ(relative_path("/a/client/", "/a/client/minimap/x.png"), "minimap/x.png");
  EXPECT_EQ(relative_path("/a/client", "/a/client"), "");
  EXPECT_EQ(relative_path("/a/client", "/a/clients/minimap/x.png"), std::nullopt);
  EXPECT_EQ(relative_path("/a/client", "/b/minimap/x.png"), std::nullopt);
  EXPECT_EQ(relative_path("/a/client", "/a/client/minimap/\xff.png"), std::nullopt);
}

TEST(ListClientFiles, RawSizesSortedAndLinksFollowed) {
  ClientFolder c("list");
  ClientFolder elsewhere("elsewhere");
  c.options(R"({ "b" : 1 ,  "deviceCookieOptions": {"id": "x"} })");
  c.write("minimap/b.png", "bb");
  c.write("minimap/a.png", "a");
  c.write("minimap/deep/x.png", "x");
  // A half-written temporary file of the program's own naming must not be listed as a minimap
  // file.
  c.write("minimap/.a.png.1f2e3d4c5b6a.orvelbackup-tmp", "half");
  auto outside = elsewhere.write("marker.bin", "12345");
  c.link("minimap/linked.bin", outside);
  c.link("minimap/broken.png", elsewhere.path("nothing"));
  elsewhere.write("char/hotkeys.json", "{}");
  c.link("characterdata/77", elsewhere.path("char"));
  // This link puts a folder where a file is expected and points back at its own ancestor. It must
  // be neither listed nor entered, so the characters listing below holds the one file under 77.
  c.link("characterdata/1/loop", c.path("characterdata"));

  auto options = list_client_files(c.dir(), Category::Options);
  ASSERT_EQ(options.size(), 1u);
  // Listing reports the size on disk, spaces and device cookie included, whereas a scan reports
  // the size of the stripped text.
  EXPECT_EQ(options[0].size, fs::file_size(c.path("conf/clientoptions.json")));

  auto minimap = list_client_files(c.dir(), Category::Minimap);
  std::vector<std::string> names;
  for (const auto& f : minimap) names.push_back(f.path);
  EXPECT_EQ(names,
            (std::vector<std::string>{"minimap/a.png", "minimap/b.png", "minimap/linked.bin"}));
  EXPECT_EQ(minimap[2].full(c.dir()),
            c.path("minimap/linked.bin"));  // the link's own path, not its target
  // The size is that of the link's target, the five bytes of "12345".
  EXPECT_EQ(minimap[2].size, 5u);

  auto chars = list_client_files(c.dir(), Category::Characters);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].path, "characterdata/77/hotkeys.json");

  EXPECT_TRUE(list_client_files(c.dir(), Category::Screenshots).empty());
}

// Size and sha256 describe the stripped text, which is what the entry's source holds, while
// compare is the digest that ignores the volatile keys. Two folders that differ just in window
// position or news therefore differ in sha256 but agree in compare.
TEST(ScanClient, OptionsFileIsNormalised) {
  ClientFolder c("scan-options");
  c.options(
      R"({"survey":0,"a":1.50,"deviceCookieOptions":{"id":"x"},"news":[],"clientWindowOptions":{"w":1}})");
  c.set_modified("conf/clientoptions.json", kOld);
  HashCache cache;
  auto files = scan(c, {Category::Options}, cache);
  ASSERT_EQ(files.size(), 1u);
  const auto& e = files[0].entry;
  auto stripped = *strip_options(c.read("conf/clientoptions.json"));
  EXPECT_EQ(e.category, Category::Options);
  EXPECT_EQ(e.size, stripped.size());
  EXPECT_EQ(e.sha256, sha256_hex(stripped));
  // Hashing the stripped text is enough here, since stripping does not alter the digest.
  EXPECT_EQ(e.compare, *options_hash(stripped));
  EXPECT_EQ(e.modified, kOld);
  ASSERT_TRUE(std::holds_alternative<BytesSource>(files[0].source));
  EXPECT_EQ(std::get<BytesSource>(files[0].source).bytes, stripped);
  EXPECT_TRUE(cache.empty());  // the options file never goes through the cache

  c.options("[1]");
  HashCache none;
  auto bad = scan_client(c.dir(), std::vector{Category::Options}, none);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "conf/clientoptions.json: não é um objeto JSON");
}

// A sparse options file claiming a terabyte fails the scan with an error
// naming the file, instead of a failed allocation.
TEST(ScanClient, HugeOptionsFileIsAnErrorNamingIt) {
  ClientFolder c("scan-huge");
  auto options = c.options("{}");
  std::error_code ec;
  // Extends the file to 2^40 bytes without writing them. A file system that cannot do this sets
  // the error code and the test is skipped.
  fs::resize_file(options, std::uintmax_t{1} << 40, ec);
  if (ec) GTEST_SKIP() << "no sparse files here: " << ec.message();
  HashCache cache;
  // The options file is scanned together with the other categories, to show that its failure fails
  // the whole scan and is not passed over.
  std::vector<Category> all(std::begin(kAllCategories), std::end(kAllCategories));
  auto r = scan_client(c.dir(), all, cache);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Io);
  EXPECT_EQ(r.error().text(), options.string() + ": File too large");
  auto read = read_client_options(c.dir());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), options.string() + ": File too large");
}

// The stale digest is the evidence: if the file had been read again, the scan after the rewrite
// would have returned the new one.
TEST(ScanClient, CachedFileIsNotReadUntilItsTimeChanges) {
  ClientFolder c("scan-cache");
  c.write("minimap/a.png", "first");
  c.set_modified("minimap/a.png", kOld, 123'456'789);
  HashCache cache;
  auto first = scan(c, {Category::Minimap}, cache);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].entry.sha256, sha256_hex("first"));
  EXPECT_EQ(first[0].entry.modified, kOld);
  EXPECT_EQ(first[0].entry.compare, std::nullopt);
  // The cache keeps nanoseconds while the entry keeps whole seconds. Comparing seconds alone would
  // miss the change of one nanosecond made below.
  EXPECT_EQ(cache.at("minimap/a.png").modified,
            static_cast<std::uint64_t>(kOld) * 1'000'000'000u + 123'456'789u);

  // Other bytes of the same size, the time put back: the cache answers.
  c.write("minimap/a.png", "other");
  c.set_modified("minimap/a.png", kOld, 123'456'789);
  EXPECT_EQ(scan(c, {Category::Minimap}, cache)[0].entry.sha256, sha256_hex("first"));

  // One nanosecond later is a change.
  c.set_modified("minimap/a.png", kOld, 123'456'790);
  EXPECT_EQ(scan(c, {Category::Minimap}, cache)[0].entry.sha256, sha256_hex("other"));
  EXPECT_EQ(cache.at("minimap/a.png").sha256, sha256_hex("other"));
}

// A file changed just before the scan could change again without its time moving, so its record is
// stored with time 0 and does not match at the next scan. Against this clock fresh.png is about
// one second old and not trusted, while settled.png is three seconds old and is. A time before
// 1970 is reported as 0 and is not trusted either.
TEST(ScanClient, FreshAndPre1970FilesAreHashedAgain) {
  constexpr std::int64_t kNow = 1'700'000'000;
  orvel::platform::ManualClock clock(kNow * 1'000'000'000);
  ClientFolder c("scan-racy");
  c.write("minimap/fresh.png", "aaaa");
  c.write("minimap/old.png", "aaaa");
  c.write("minimap/settled.png", "aaaa");
  c.set_modified("minimap/old.png", -100);
  c.set_modified("minimap/fresh.png", kNow - 1, 5);
  c.set_modified("minimap/settled.png", kNow - 3);
  HashCache cache;
  auto first = scan(c, {Category::Minimap}, cache, clock);
  EXPECT_EQ(find(first, "minimap/old.png")->entry.modified, 0);
  EXPECT_EQ(find(first, "minimap/fresh.png")->entry.modified, kNow - 1);
  EXPECT_EQ(cache.at("minimap/fresh.png").modified, 0u);
  EXPECT_EQ(cache.at("minimap/old.png").modified, 0u);
  EXPECT_EQ(cache.at("minimap/settled.png").modified,
            static_cast<std::uint64_t>(kNow - 3) * 1'000'000'000u);

  // Rewritten within the same tick: same size, same time, other bytes.
  c.write("minimap/fresh.png", "bbbb");
  c.set_modified("minimap/fresh.png", kNow - 1, 5);
  c.write("minimap/old.png", "bbbb");
  c.set_modified("minimap/old.png", -100);
  auto second = scan(c, {Category::Minimap}, cache, clock);
  EXPECT_EQ(find(second, "minimap/fresh.png")->entry.sha256, sha256_hex("bbbb"));
  EXPECT_EQ(find(second, "minimap/old.png")->entry.sha256, sha256_hex("bbbb"));

  // Once the clock has moved past the window, the file's time is trusted.
  clock.advance(2'000'000'000);
  scan(c, {Category::Minimap}, cache, clock);
  EXPECT_EQ(cache.at("minimap/fresh.png").modified,
            static_cast<std::uint64_t>(kNow - 1) * 1'000'000'000u + 5);
}

// A scan may drop records just for the categories it was asked for, since it has not looked for
// the files of the others. A record whose path fits no category, such as notes.txt, stays as well.
TEST(ScanClient, CacheRecordsOutsideTheScannedCategoriesStay) {
  ClientFolder c("scan-cats");
  c.write("characterdata/1/a.json", "{}");
  c.write("minimap/m.png", "m");
  c.write("characterdata/2/.a.json.0a1b2c3d4e5f.orvelbackup-tmp", "half");
  c.write("characterdata/2/b.json", "b");
  c.set_modified("characterdata/1/a.json", kOld);
  c.set_modified("characterdata/2/b.json", kOld);
  const CachedDigest keep{1, 2, std::string(64, 'a')};
  // Gone files' records before, between and after the files found.
  HashCache cache{{"minimap/m.png", keep},
                  {"screenshots/s.png", keep},
                  {"characterdata/0/gone.json", keep},
                  {"characterdata/1/b.json", keep},
                  {"characterdata/9/gone.json", keep},
                  {"notes.txt", keep}};

  auto files = scan(c, {Category::Characters}, cache);
  EXPECT_EQ(paths(files),
            (std::vector<std::string>{"characterdata/1/a.json", "characterdata/2/b.json"}));
  // Six records, less the three gone character files, plus the two files found, makes five. The
  // temporary file gets no record.
  EXPECT_EQ(cache.size(), 5u);
  EXPECT_TRUE(cache.contains("minimap/m.png"));
  EXPECT_TRUE(cache.contains("screenshots/s.png"));
  EXPECT_TRUE(cache.contains("notes.txt"));
  for (const char* gone :
       {"characterdata/0/gone.json", "characterdata/1/b.json", "characterdata/9/gone.json"})
    EXPECT_FALSE(cache.contains(gone)) << gone;
  EXPECT_EQ(cache.at("minimap/m.png").sha256, keep.sha256);
  ASSERT_TRUE(std::holds_alternative<PathSource>(files[0].source));
  EXPECT_EQ(source_path(files[0]), c.path("characterdata/1/a.json"));

  const HashCache before = cache;
  // With no category requested nothing has been looked for, so no record may be taken as gone.
  EXPECT_TRUE(scan(c, {}, cache).empty());
  EXPECT_EQ(cache.size(), before.size());
}

// The categories are asked for in reverse, yet the result comes out in path order, with the file
// in the nested screenshots folder left out. A linked file keeps the link's path but has the
// digest of its target's bytes.
TEST(ScanClient, RootsInOrderAndLinksScannedUnderTheirOwnPath) {
  ClientFolder c("scan-all");
  ClientFolder elsewhere("scan-elsewhere");
  c.options("{}");
  c.write("screenshots/s.png", "s");
  c.write("screenshots/old/s.png", "s");
  c.write("characterdata/3/h.json", "h");
  c.link("minimap/l.png", elsewhere.write("real.png", "real"));
  HashCache cache;
  auto files =
      scan(c, {Category::Screenshots, Category::Minimap, Category::Characters, Category::Options},
           cache);
  EXPECT_EQ(paths(files),
            (std::vector<std::string>{"characterdata/3/h.json", "conf/clientoptions.json",
                                      "minimap/l.png", "screenshots/s.png"}));
  EXPECT_EQ(find(files, "minimap/l.png")->entry.sha256, sha256_hex("real"));

  // A root that is not a folder is skipped.
  ClientFolder odd("scan-odd");
  odd.write("minimap", "a file");
  HashCache c2;
  EXPECT_TRUE(scan(odd, {Category::Minimap}, c2).empty());
}

// A path source is read when asked for, not at the scan, so a file deleted in between gives an Io
// error with the full path. A bytes source answers from memory, and a missing source is an error
// of its own.
TEST(ReadSource, EachKind) {
  ClientFolder c("source");
  c.write("minimap/a.png", "bytes");
  HashCache cache;
  auto files = scan(c, {Category::Minimap}, cache);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(read_source(files[0]).value(), "bytes");
  EXPECT_EQ(read_source(ScannedFile{files[0].entry, BytesSource{"mem"}}).value(), "mem");
  EXPECT_EQ(read_source(ScannedFile{files[0].entry, MissingSource{}}).error().text(),
            "o arquivo não está neste computador");
  fs::remove(c.path("minimap/a.png"));
  auto gone = read_source(files[0]);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, CoreError::Kind::Io);
  EXPECT_EQ(gone.error().text(), c.path("minimap/a.png").string() + ": No such file or directory");
}

namespace {

// The four-iterator form of std::equal also returns false when the lengths differ, so an added or
// removed record counts as a change. Both maps iterate in key order, which lets equal records line
// up.
bool same_records(const HashCache& a, const HashCache& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first && x.second.size == y.second.size &&
           x.second.modified == y.second.modified && x.second.sha256 == y.second.sha256;
  });
}

}  // namespace

// What a scan says of the cache is what it did to it: an unchanged cache is
// not written again, so a change it missed would be lost.
TEST(ScanClient, SaysWhetherItChangedTheCache) {
  constexpr std::int64_t kNow = 1'700'000'000;
  orvel::platform::ManualClock clock(kNow * 1'000'000'000);
  ClientFolder c("scan-changed");
  c.write("characterdata/1/a.json", "{}");
  c.write("minimap/m.png", "m");
  c.set_modified("characterdata/1/a.json", kOld);
  c.set_modified("minimap/m.png", kOld);
  HashCache cache{{"screenshots/s.png", {1, 2, std::string(64, 'a')}}};
  OptionsDigestCache options;
  const std::vector<Category> both{Category::Characters, Category::Minimap};
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<Category> categories;
    bool changed;
  };
  // The order of the steps matters, because each one starts from the files, clock and cache the
  // previous one left. The fresh file shows it: its first scan adds a record with time 0, the next
  // writes the same record again and so reports no change, and after the clock moves two seconds
  // the real time replaces the 0, which is a change.
  const Step steps[] = {
      {"first scan", [] {}, both, true},
      {"nothing moved", [] {}, both, false},
      {"a fresh file",
       [&] {
         c.write("minimap/f.png", "f");
         c.set_modified("minimap/f.png", kNow - 1);
       },
       both, true},
      {"still fresh: hashed again to the same record", [] {}, both, false},
      {"past the window: trusted", [&] { clock.advance(2'000'000'000); }, both, true},
      {"a time moved, the bytes the same", [&] { c.set_modified("minimap/m.png", kOld + 1); }, both,
       true},
      {"a file gone", [&] { fs::remove(c.path("characterdata/1/a.json")); }, both, true},
      {"only the options file, which has no record", [] {}, {Category::Options}, false},
      {"the clock set back: trusted files look fresh",
       [&] { clock.set_unix_nanos((kOld + 1) * 1'000'000'000); }, both, true},
      {"fresh still", [] {}, both, false},
  };
  for (const auto& step : steps) {
    step.act();
    const HashCache before = cache;
    // Starts as the opposite of the expected answer, so a scan that never sets the flag fails the
    // step.
    bool changed = !step.changed;
    ASSERT_TRUE(scan_client(c.dir(), step.categories, cache, clock, options, changed)) << step.what;
    EXPECT_EQ(changed, step.changed) << step.what;
    // Compares the flag with what really happened to the records, so a wrong expectation in the
    // table cannot hide a wrong report.
    EXPECT_EQ(changed, !same_records(before, cache)) << step.what;
  }
  EXPECT_TRUE(cache.contains("screenshots/s.png"));
}
