/*
 * Checks the JSON that an Outcome and a ShotsSummary turn into, down to the order of the keys. An
 * outcome has two writers, one giving text and one a json::Value, and one table of literals holds
 * both to the same form.
 */
#include "core/engine/outcome.hpp"

#include <gtest/gtest.h>

#include "core/engine/shots_pass.hpp"
#include "core/json/equal.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"

using namespace orvel;
using namespace orvel::engine;

TEST(OutcomeForms, TextAndValueAgreeKeyForKey) {
  changes::Change change{changes::Change::SetAdded{"PvP"}};
  const struct {
    Outcome outcome;
    std::string_view text;
  } cases[] = {
      {Outcome::nothing(), R"({"outcome":"nothing"})"},
      {Outcome::saved(42, {change}, true),
       R"({"outcome":"saved","version":42,"changes":[{"kind":"set_added","set":"PvP"}],"first":true})"},
      {Outcome::saved(-1, {}, false),
       R"({"outcome":"saved","version":-1,"changes":[],"first":false})"},
      {Outcome::pulled(7, "pc-a"), R"({"outcome":"pulled","version":7,"from":"pc-a"})"},
      {Outcome::restored(8, std::nullopt), R"({"outcome":"restored","version":8,"from":null})"},
      {Outcome::adopted(9), R"({"outcome":"adopted","version":9})"},
      {Outcome::needs_choice(10, 1'750'000'000, "pc-b"),
       R"({"outcome":"needs_choice","version":10,"created_at":1750000000,"from":"pc-b"})"},
      {Outcome::waiting_client(), R"({"outcome":"waiting_client"})"},
  };
  // Writing the value pins its key order, and comparing it with the parsed literal checks that
  // both hold the same JSON data, for instance a null `from` or a version of -1.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome_to_json(c.outcome), c.text);
    const json::Value value = outcome_to_value(c.outcome);
    EXPECT_EQ(json::write(value), c.text);
    EXPECT_TRUE(json::json_equal(value, json::parse(c.text).value())) << c.text;
  }
}

// The rejected reasons go in as time, name and must come out as name, time. `full` and `off` are
// not set here and must still be written, as false.
TEST(OutcomeForms, ShotsSummaryKeysInOrder) {
  ShotsSummary s;
  s.sent = 3;
  s.rejected = {{"time", 1}, {"name", 2}};
  s.later = true;
  s.skipped = 4;
  EXPECT_EQ(
      json::write(shots_summary_to_json(s)),
      R"({"sent":3,"rejected":{"name":2,"time":1},"full":false,"off":false,"later":true,"skipped":4})");
}
