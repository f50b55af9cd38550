// The options file's digests kept across scans must give the same answers
// as normalising it every time.
#include <gtest/gtest.h>

#include "core/client/scan.hpp"
#include "core/engine/save_version.hpp"
#include "platform/clock.hpp"
#include "tests/core/engine/sync_world.hpp"

using namespace orvel;
using namespace orvel::engine::test_support;
using client::Category;

namespace {

const Category kAll[] = {Category::Options, Category::Characters, Category::Minimap};

// Puts everything a caller can learn from a scan into one string, including the bytes got through
// read_source. The kind of source is left out, so a cached and an uncached scan compare equal when
// their answers do.
std::string describe(const std::vector<client::ScannedFile>& list) {
  std::string out;
  for (const auto& f : list) {
    const auto& e = f.entry;
    out += std::string(client::category_word(e.category)) + " " + e.path + " " +
           std::to_string(e.size) + " " + e.sha256 + " " + std::to_string(e.modified) + " " +
           e.compare.value_or("-") + " " + client::read_source(f).value_or("(unreadable)") + "\n";
  }
  return out;
}

}  // namespace

TEST(OptionsDigestCache, CachedScanAnswersAsAnUncachedOne) {
  fixtures::ClientFolder c;
  c.options(options_file("F1", "7"));
  c.write("minimap/Minimap_Color_1.png", "map");
  c.set_modified("conf/clientoptions.json", 1'700'000'000, 5);
  platform::ManualClock clock(1'800'000'000'000'000'000);
  client::OptionsDigestCache options;
  // Separate hash caches, so that the options cache is the only thing the first two scans share.
  client::HashCache h1, h2, h3;

  auto first = client::scan_client(c.dir(), kAll, h1, clock, options);
  auto cached = client::scan_client(c.dir(), kAll, h2, clock, options);
  auto plain = client::scan_client(c.dir(), kAll, h3, clock);
  ASSERT_TRUE(first && cached && plain);
  // This source kind proves that the kept digest was used; without it the comparisons below could
  // pass with a cache that never answers.
  EXPECT_TRUE(std::holds_alternative<client::OptionsSource>((*cached)[0].source));
  EXPECT_EQ(describe(*cached), describe(*plain));
  EXPECT_EQ(describe(*first), describe(*plain));

  // Rewritten in place with the same size and time: the kept digest no
  // longer matches what the file normalises to, and reading says so.
  c.options(options_file("F2", "7"));
  c.set_modified("conf/clientoptions.json", 1'700'000'000, 5);
  // The scan itself succeeds, since size and time still match what was kept. The mismatch shows
  // only when the content is read.
  auto stale = client::scan_client(c.dir(), kAll, h2, clock, options);
  ASSERT_TRUE(stale);
  auto read = client::read_source((*stale)[0]);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "conf/clientoptions.json: o conteúdo não confere com o backup");

  // A new time: normalised again.
  c.set_modified("conf/clientoptions.json", 1'700'000'001, 0);
  auto fresh = client::scan_client(c.dir(), kAll, h2, clock, options);
  auto plain_again = client::scan_client(c.dir(), kAll, h3, clock);
  EXPECT_EQ(describe(*fresh), describe(*plain_again));
}

// A file changed one second before the scan could be rewritten again with the same size and time,
// and a kept digest would then be stale, as in the test above.
TEST(OptionsDigestCache, FreshFilesAreNotKept) {
  fixtures::ClientFolder c;
  c.options(options_file("F1", "7"));
  c.set_modified("conf/clientoptions.json", 1'700'000'000, 0);
  platform::ManualClock clock(1'700'000'001'000'000'000);  // one second later: too fresh
  client::OptionsDigestCache options;
  client::HashCache h;
  ASSERT_TRUE(client::scan_client(c.dir(), kAll, h, clock, options));
  // The second scan is the one that tells: had the first kept the digest, this one would return an
  // OptionsSource.
  auto again = client::scan_client(c.dir(), kAll, h, clock, options);
  ASSERT_TRUE(again);
  EXPECT_TRUE(std::holds_alternative<client::BytesSource>((*again)[0].source));
}
