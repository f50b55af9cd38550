// A change list from the server, written to make its lines grow: every name
// holds the placeholders of the sentences it goes into.
#include <gtest/gtest.h>

#include <string>

#include "core/api/version.hpp"
#include "core/changes/change_lines.hpp"
#include "core/json/write.hpp"
#include "devserver/server.hpp"
#include "tests/core/api/scripted.hpp"

using namespace orvel;
using namespace orvel::api::test_support;

// Guards the filling of line templates against names that contain placeholders themselves. If
// inserted text were scanned again, each name would pull in further copies of the others and a
// line would grow many times over.
TEST(HostileChanges, LinesOfAFewKilobytesStayThatSize) {
  // The pattern is 45 bytes long, so the loop stops after 14 copies with 630 bytes.
  std::string bait;
  while (bait.size() < 600) bait += "{set}{bar}{button}{from}{to}{key}{chat}{name}";
  json::Value list = json::Value::array();
  list.push_back({{"kind", "active_set"}, {"from", bait}, {"to", bait}});
  list.push_back({{"kind", "button"},
                  {"set", bait},
                  {"bar", 1},
                  {"button", 2},
                  {"from", {{"type", "text"}, {"text", bait}, {"auto", false}}},
                  {"to", {{"type", "text"}, {"text", bait}, {"auto", true}}}});
  list.push_back({{"kind", "key"},
                  {"set", bait},
                  {"chat_on", true},
                  {"key", bait},
                  {"from", bait},
                  {"to", bait}});
  list.push_back({{"kind", "option"}, {"key", bait}, {"from", bait}, {"to", bait}});
  json::Value version = {{"id", 1},   {"created_at", 1}, {"reason", "change"}, {"files", 0},
                         {"size", 0}, {"pinned", false}, {"changes", list}};
  // The list carries the bait twelve times, about 7500 bytes, so the check below proves that it
  // went in whole.
  const std::string body = json::write(version);
  ASSERT_GE(body.size(), 5000u);

  devserver::Server server;
  ASSERT_TRUE(server.start());
  server.script("GET", "/api/v1/versions/1", reply(200, body));
  auto client = api::api_client_new(server.url() + "/", "tok");
  auto got = api::get_version_at(client, "versions/1");
  ASSERT_TRUE(got) << got.error().text();
  // The reader drops changes it does not know, so a misspelt one would leave the loop below with
  // nothing to test.
  ASSERT_EQ(got->changes.size(), 4u);
  // With a bait of 630 bytes the limit is 2720: room for four names and a sentence around them.
  for (const auto& change : got->changes)
    for (const auto& lang : {"en", "pt", "es", "pl"})
      for (const auto& line : changes::describe_change(change, lang, {}))
        EXPECT_LT(line.size(), 4 * bait.size() + 200) << lang;
}
