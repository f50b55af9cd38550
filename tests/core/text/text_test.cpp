/*
 * Checks the text helpers against fixed UTF-8 inputs: case mapping, trimming, case tests and the
 * handling of bytes that are not valid UTF-8.
 */
#include "core/text/text.hpp"

#include <gtest/gtest.h>

using namespace orvel::text;

TEST(Text, CaseMappingIsFullAndLocaleFree) {
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_lower("İ"), "i\xcc\x87");  // root locale, not Turkish
  EXPECT_EQ(to_upper("i"), "I");
  EXPECT_EQ(to_lower("ÉLAN Ω"), "élan ω");
}

TEST(Text, TrimAndProperties) {
  EXPECT_EQ(trim("\u00a0\t x y \u3000\n"), "x y");
  EXPECT_EQ(trim("   "), "");
  EXPECT_TRUE(is_uppercase(U'É'));
  EXPECT_TRUE(is_lowercase(U'ß'));
  EXPECT_FALSE(is_uppercase(U'1'));
  EXPECT_FALSE(is_lowercase(U'_'));
}

TEST(Text, LossyUtf8) {
  EXPECT_TRUE(is_valid_utf8("ação"));
  EXPECT_FALSE(is_valid_utf8("a\xff"));
  EXPECT_EQ(lossy_utf8("a\xffz"), "a\xEF\xBF\xBDz");
  // ED may not be followed by A0 in valid UTF-8, so each of the three bytes gets its own
  // replacement character.
  EXPECT_EQ(lossy_utf8("\xed\xa0\x80"),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a lone surrogate
  EXPECT_EQ(code_points("aé"), U"aé");
}
