/*
 * Checks how versions are read, written back and ordered. parse_semver takes the text apart or
 * refuses it, to_string gives the normal spelling, and compare ranks two parsed versions, with
 * build metadata as the last thing to decide. The order matters to updating, where only a newer
 * version is offered.
 */
#include "app/update/semver.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace orvel::update;

TEST(SemVer, ReadsTheGrammarAndNormalises) {
  // The largest number taken is 18446744073709551615, which is 2^64 - 1; one more is refused
  // instead of wrapping round to 0.
  struct Case {
    const char* text;
    const char* normal;  // nullptr: refused
  } cases[] = {
      {"0.1.7", "0.1.7"},
      {"v0.2.0", "0.2.0"},
      {"vvv1.2.3", "1.2.3"},
      {"1.0.0-alpha.1+build.5-x", "1.0.0-alpha.1+build.5-x"},
      {"1.0.0-x-y-z.--", "1.0.0-x-y-z.--"},
      {"1.0.0+001", "1.0.0+001"},  // leading zeros are fine in build metadata
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
      {"18446744073709551616.0.0", nullptr},
      {"1.2", nullptr},
      {"1.2.3.4", nullptr},
      {"01.2.3", nullptr},
      {"1.2.3-01", nullptr},
      {"1.2.3-", nullptr},
      {"1.2.3-a..b", nullptr},
      {"1.2.3+", nullptr},
      {"1.2.3-a_b", nullptr},
      {" 1.2.3", nullptr},
      {"1.2.3 ", nullptr},
      {"V1.2.3", nullptr},
      {"", nullptr},
      {"v", nullptr},
  };
  for (const auto& c : cases) {
    auto v = parse_semver(c.text);
    if (!c.normal) {
      EXPECT_FALSE(v) << c.text;
    } else {
      ASSERT_TRUE(v) << c.text;
      EXPECT_EQ(to_string(*v), c.normal);
    }
  }
}

TEST(SemVer, PrecedenceWithBuildMetadataLast) {
  // Strictly increasing.
  std::vector<const char*> order = {
      "0.1.7",      "0.1.8-alpha",  "0.1.8-alpha.1", "0.1.8-alpha.beta",
      "0.1.8-beta", "0.1.8-beta.2", "0.1.8-beta.11", "0.1.8-rc.1",
      "0.1.8",      "0.1.8+1",      "0.1.8+2",       "0.1.8+10",
      "0.1.8+10.a", "0.1.8+a",      "0.1.10",        "0.2.0",
      "1.0.0",      "10.0.0",
  };
  for (std::size_t i = 0; i < order.size(); ++i)
    for (std::size_t j = 0; j < order.size(); ++j) {
      auto a = *parse_semver(order[i]), b = *parse_semver(order[j]);
      // Each pair is compared both ways and with itself, so the sign must match the positions:
      // "0.1.8-beta.2" before "0.1.8-beta.11" holds only if numbers are compared as numbers.
      EXPECT_TRUE(compare(a, b) == (i <=> j)) << order[i] << " vs " << order[j];
    }
  // Equal spellings only: "+01" and "+1" are different builds.
  EXPECT_TRUE(compare(*parse_semver("1.0.0+01"), *parse_semver("1.0.0+1")) != 0);
  EXPECT_TRUE(compare(*parse_semver("v1.0.0"), *parse_semver("1.0.0")) == 0);
}
