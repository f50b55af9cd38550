/*
 * Checks which relative paths are accepted, by running one list of refused shapes and one of
 * accepted ones.
 */
#include "core/client/path_rule.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using orvel::client::is_safe_relative_path;

TEST(PathRule, RefusesEveryHostileShape) {
  using namespace std::string_literals;
  // The s suffix keeps bytes after a NUL; without it "a\0b" would shrink to "a", an accepted path.
  const std::string refused[] = {
      "",        "/",           "/etc/passwd", "a//b",     "a/",        "./a",
      "a/./b",   "a/..",        "../a",        "a/../b",   "..",        ".",
      "a\\b",    "..\\a",       "c:",          "C:/x",     "a/b:c",     "a\0b"s,
      "..\0/x"s, "minimap/\0"s, "//a",         "a/b/../c", "a/b/./../", "\\\\host/share",
  };
  for (const auto& p : refused) EXPECT_FALSE(is_safe_relative_path(p)) << p;
  // Dots are refused as a whole component, not inside a longer name.
  for (std::string_view p : {"a", "a/b", "characterdata/12/x.json", "...", "..a", "a..", ".a/b."})
    EXPECT_TRUE(is_safe_relative_path(p)) << p;
}
