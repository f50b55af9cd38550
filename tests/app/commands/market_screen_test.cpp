// Market screens: search with filters and paging, an item, likes,
// attachments, the own items, tags; publishing, new content, details, copies,
// deletion, and the bound on what one item may hold.
#include "tests/app/commands/screen_fixture.hpp"

namespace orvel::commands::testing {
namespace {

// Each test publishes from the fixture's client folder through the command calls, then checks both
// the JSON answer and the requests the test server recorded. The server must be started and an
// account signed up before publishing. The recorded requests are cleared just before a step whose
// traffic is counted or indexed, since sign-up and earlier steps would otherwise shift the
// numbers.
class MarketScreen : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // Two hotkey sets, so a pick can name one and leave the other out; the market_local check
    // expects both names.
    client.options(
        R"({"hotkeyOptions":{"currentHotkeySetName":"Main","hotkeySets":{"Main":{},"Pvp":{}}},"news":1,"x":2})");
    client.write("package.json", R"({"version":"15.1"})");
    client.write("minimap/floor-7.bin", "map");
    client.write("characterdata/12/hotbar.json", "{}");
  }
  // The arguments are spliced in as raw JSON: an id of "null" makes a new item, while digits such
  // as "5" put new content into that item. An answer that is not an integer becomes 0, which the
  // caller's ASSERT_GT turns into a failure.
  std::int64_t publish(const std::string& id, const std::string& meta, const std::string& pick) {
    auto v = ok("market_publish", R"({"id":)" + id + R"(,"channel":"live","meta":)" + meta +
                                      R"(,"pick":)" + pick + "}");
    return v.is_number_integer() ? v.get<std::int64_t>() : 0;
  }
  const std::string meta =
      R"({"name":"Mine","description":"d","level_min":1,"level_max":2,"vocations":[],"tags":["pvp"]})";
};

TEST_F(MarketScreen, PublishNewContentDetailsForkAndDelete) {
  start();
  sign_up();
  auto local = ok("market_local");
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0]["channel"], "live");
  EXPECT_EQ(local[0]["hotkey_sets"].dump(), R"(["Main","Pvp"])");
  ASSERT_EQ(local[0]["characters"].size(), 1u);
  EXPECT_EQ(local[0]["characters"][0]["id"], "12");

  server.clear_requests();
  // The parts are out of order and name minimap twice on purpose: the body must carry them once
  // each, as hotkeys then minimap. That leaves two files, the options and floor-7.bin, hence two
  // uploads after a single question about missing blobs.
  const auto id =
      publish("null", meta, R"({"parts":["minimap","hotkeys","minimap"],"hotkey_sets":["Pvp"]})");
  ASSERT_GT(id, 0);
  EXPECT_EQ(requests_to("/market/blobs/missing"), 1u);
  const auto uploads = requests_to("/market/blobs/missing") + 0;
  (void)uploads;
  std::size_t puts = 0;
  std::string body;
  for (const auto& r : server.requests()) {
    if (r.method == "PUT" && r.path.starts_with("/api/v1/market/blobs/")) ++puts;
    if (r.method == "POST" && r.path == "/api/v1/market") body = r.body;
  }
  EXPECT_EQ(puts, 2u);
  auto sent = P(body);
  std::vector<std::string> keys;
  for (auto it = sent.begin(); it != sent.end(); ++it) keys.push_back(it.key());
  // Compared as a list, so the order of the fields in the body counts as well as their names.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"name", "description", "level_min", "level_max", "vocations",
                                      "tags", "client_version", "parts", "files", "os"}));
  EXPECT_EQ(sent["parts"].dump(), R"(["hotkeys","minimap"])");
  EXPECT_TRUE(sent.contains("client_version"));
  EXPECT_EQ(sent["files"].size(), 2u);

  // The same content again: nothing to upload, only the item body.
  server.clear_requests();
  // The pick in its array form, parts first and hotkey sets second, must mean the same as the
  // object form above.
  EXPECT_EQ(publish(std::to_string(id), meta, R"([["hotkeys","minimap"],["Pvp"]])"), id);
  for (const auto& r : server.requests())
    EXPECT_FALSE(r.method == "PUT" && r.path.starts_with("/api/v1/market/blobs/")) << r.path;
  // New content: the character's files, under the neutral folder.
  server.clear_requests();
  EXPECT_EQ(publish(std::to_string(id), meta, R"({"parts":["characters"],"character":"12"})"), id);
  auto item = ok("market_get", R"({"id":)" + std::to_string(id) + "}");
  EXPECT_TRUE(item.is_object());

  server.clear_requests();
  ok("market_update", R"({"id":)" + std::to_string(id) + R"(,"meta":{"name":"Renamed"}})");
  // Only the field given is sent; description, levels and tags stay out of the body.
  EXPECT_EQ(server.requests().at(0).body, R"({"name":"Renamed"})");
  auto copy = ok("market_fork", R"({"id":)" + std::to_string(id) + "}");
  ASSERT_TRUE(copy.is_number_integer());
  EXPECT_NE(copy.get<std::int64_t>(), id);
  EXPECT_TRUE(
      ok("market_delete", R"({"id":)" + std::to_string(copy.get<std::int64_t>()) + "}").is_null());

  EXPECT_EQ(
      fails("market_publish", R"({"id":null,"channel":"test","meta":null,"pick":[["options"]]})")
          .dump(),
      R"({"code":"no_client","detail":""})");
  EXPECT_EQ(fails("market_publish",
                  R"({"id":null,"channel":"live","meta":[],"pick":[["options"]]})")["code"],
            "local");
  // The null meta does not stop this call earlier: the answer is about the character that was not
  // chosen.
  EXPECT_EQ(fails("market_publish",
                  R"({"id":null,"channel":"live","meta":null,"pick":{"parts":["characters"]}})")
                .dump(),
            R"({"code":"local","detail":"escolha o personagem"})");
  // No parts at all, an unknown part, and an object without parts: each is refused with a plain
  // JSON string, not with an object holding a code and detail.
  for (auto pick : {"[]", R"({"parts":["screenshots"]})", R"({"hotkey_sets":[]})"}) {
    Answer a = call("market_publish",
                    std::string(R"({"id":null,"channel":"live","meta":null,"pick":)") + pick + "}");
    EXPECT_TRUE(P(a.json).is_string()) << pick << " " << a.json;
  }
}

// More files than an item may be applied with: refused before anything is
// asked or uploaded, with a detail that says why.
TEST_F(MarketScreen, AnItemBeyondWhatApplyingAcceptsIsRefusedBeforeUploading) {
  // With floor-7.bin from SetUp the pick holds 1002 files, over the 1000 named in the refusal.
  for (int i = 0; i < 1001; ++i) client.write("minimap/f" + std::to_string(i) + ".bin", "x");
  start();
  sign_up();
  server.clear_requests();
  auto refused = fails("market_publish",
                       R"({"id":null,"channel":"live","meta":null,"pick":{"parts":["minimap"]}})");
  EXPECT_EQ(refused["code"], "local");
  EXPECT_NE(refused["detail"].get<std::string>().find("1000"), std::string::npos) << refused.dump();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(MarketScreen, SearchLikeAttachMineAndTags) {
  start();
  sign_up();
  const auto id = publish("null", meta, R"({"parts":["options"]})");
  server.clear_requests();
  auto found = ok(
      "market_search",
      R"({"query":{"sort":"popular","q":"fire & ice","vocation":"","page":"1","tag":"","level":""}})");
  EXPECT_TRUE(found.is_object());
  // Empty filters are dropped and the rest go out sorted by key, with the space as %20 and the
  // ampersand as %26 so that it cannot split the query.
  EXPECT_EQ(server.requests().at(0).query, "page=1&q=fire%20%26%20ice&sort=popular");
  ok("market_search", R"({"query":{}})");
  EXPECT_EQ(server.requests().at(1).query, "");
  // The page must be a string; the number 1 is refused.
  Answer bad = call("market_search", R"({"query":{"page":1}})");
  EXPECT_TRUE(P(bad.json).is_string());

  ok("market_like", R"({"id":)" + std::to_string(id) + R"(,"on":true})");
  ok("market_attach", R"({"id":)" + std::to_string(id) + R"(,"on":true})");
  EXPECT_EQ(server.requests().back().body, R"({"on":true})");
  service::testing::put(data.dir() / "market-applied.json", R"({"7":3})");
  auto mine = ok("market_mine");
  EXPECT_EQ(mine["applied"].dump(), R"({"7":3})");
  // An array where an object is expected reads as nothing applied, and the screen still answers.
  service::testing::put(data.dir() / "market-applied.json", "[1]");
  EXPECT_EQ(ok("market_mine")["applied"].dump(), "{}");
  server.script("GET", "/api/v1/market/mine", {200, "[1]", {}, {}, false, false});
  EXPECT_EQ(fails("market_mine")["code"], "local");
  // A null answer counts as an empty object, unlike the array above, which is an error; applied is
  // still added, empty because the file holds an array.
  server.script("GET", "/api/v1/market/mine", {200, "null", {}, {}, false, false});
  EXPECT_EQ(ok("market_mine").dump(), R"({"applied":{}})");
  EXPECT_TRUE(ok("market_tags").is_array());
}

}  // namespace
}  // namespace orvel::commands::testing
