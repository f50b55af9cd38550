/*
 * Checks how a choice of parts maps to file categories, and how parts are read from and written to
 * JSON, including the inputs that must be refused.
 */
#include "core/changes/parts.hpp"

#include <gtest/gtest.h>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"

using namespace orvel;
using changes::Part;
using client::Category;

TEST(Parts, CategoryChosen) {
  // The order here gives the meaning of the four columns in each case's expected array.
  const Category all[] = {Category::Options, Category::Characters, Category::Minimap,
                          Category::Screenshots};
  struct Case {
    changes::PartSet parts;
    bool expected[4];
  };
  // Hotkeys and Options are separate parts, but either one selects the Options category. The
  // default choice leaves screenshots out, and an empty choice selects nothing.
  const Case cases[] = {
      {{Part::Hotkeys}, {true, false, false, false}},
      {{Part::Options}, {true, false, false, false}},
      {changes::default_parts(), {true, true, true, false}},
      {{}, {false, false, false, false}},
      {{Part::Screenshots, Part::Minimap}, {false, false, true, true}},
  };
  for (const auto& c : cases)
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(changes::category_chosen(c.parts, all[i]), c.expected[i]) << i;
}

TEST(Parts, JsonForms) {
  // The repeated "minimap" collapses, and writing puts "hotkeys" first whatever the input order
  // was.
  auto set = changes::read_part_set(*json::parse(R"(["minimap","hotkeys","minimap"])"));
  ASSERT_TRUE(set);
  EXPECT_EQ(json::write(changes::part_set_to_json(*set)), R"(["hotkeys","minimap"])");
  EXPECT_EQ(json::write(changes::part_set_to_json({})), "[]");
  // An object with a single member whose value is null is accepted as another spelling of the
  // plain string.
  EXPECT_EQ(*changes::read_part(*json::parse(R"({"hotkeys":null})")), Part::Hotkeys);
  for (const char* bad :
       {R"("Hotkeys")", R"("hotkey")", R"("")", "0", "{}", R"({"hotkeys":null,"options":null})",
        R"({"hotkeys":1})", R"({"hotkeys":{}})"})
    EXPECT_FALSE(changes::read_part(*json::parse(bad))) << bad;
  EXPECT_EQ(changes::read_part(*json::parse(R"("hotkey")")).error().message,
            "unknown variant `hotkey`, expected one of `hotkeys`, `options`, `characters`, "
            "`minimap`, `screenshots`");
  // One bad element makes the whole set fail instead of being skipped.
  EXPECT_FALSE(changes::read_part_set(*json::parse(R"(["hotkeys",1])")));
}
