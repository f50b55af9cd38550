// The market: publishing against its own store, search, marks, forks,
// ownership and downloads.
#include <gtest/gtest.h>

#include "core/client/sha256.hpp"
#include "http_helpers.hpp"

namespace orvel::devserver {
namespace {

using testing::Answer;
using testing::Api;

// The summary expected in PublishChecksItsContentAndMeta is read from this text: Main and PvP come
// from hotkeySets. Changing the keys here changes that string too.
const std::string kOptions =
    R"({"hotkeyOptions":{"hotkeySets":{"Main":{},"PvP":{}}},"graphics":{},"sound":{}})";

// Each test gets its own fixture, so counts and totals start from a freshly started server that
// knows just these two users.
class MarketTest : public ::testing::Test {
 protected:
  // The port is known only once the server runs, so the client is made after start(). A failed
  // ASSERT here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(server.start());
    http = std::make_unique<Api>(server.port());
    alice = http->register_user("alice", "m-1");
    bob = http->register_user("bob", "m-2");
  }
  // Fields that pass validation as they stand; tests overwrite single keys to get one specific
  // refusal. It is also a whole PUT body for an update.
  json::Value meta(const std::string& name) {
    return {{"name", name},
            {"description", "for hunting"},
            {"level_min", 100},
            {"level_max", 400},
            {"vocations", {"knight"}},
            {"tags", {"hunt", "fire ice"}},
            {"client_version", "14.0"}};
  }
  // Hashes and sizes are computed from the content, so the list agrees with what upload() stores.
  // The second file is the single byte "m". Nothing is uploaded here: posting this before both
  // blobs exist gives missing_blobs.
  json::Value body(const std::string& name, const std::string& content = kOptions) {
    json::Value b = meta(name);
    b["parts"] = {"options", "minimap"};
    b["files"] = json::Value::array();
    b["files"].push_back({{"path", "conf/clientoptions.json"},
                          {"sha256", client::sha256_hex(content)},
                          {"size", content.size()}});
    b["files"].push_back(
        {{"path", "minimap/minimapmarkers.bin"}, {"sha256", client::sha256_hex("m")}, {"size", 1}});
    b["os"] = "linux";
    return b;
  }
  // The blob's address is the hash of its content. A failed ASSERT leaves only this helper, not
  // the test that called it.
  void upload(const std::string& token, const std::string& content) {
    ASSERT_EQ(http->put_raw("market/blobs/" + client::sha256_hex(content), content, token).status,
              200);
  }
  // Can be repeated by one user: uploading the same two blobs again must still answer 200. The
  // status check is an EXPECT because gtest's ASSERT cannot be used in a function that returns a
  // value.
  std::int64_t publish(const std::string& token, const std::string& name) {
    upload(token, kOptions);
    upload(token, "m");
    Answer a = http->call("POST", "market", body(name), token);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body["id"].get<std::int64_t>();
  }
  // Declared before the client, so it is destroyed after it.
  Server server;
  std::unique_ptr<Api> http;
  // The tokens from registration, not the user names.
  std::string alice, bob;
};

TEST_F(MarketTest, PublishChecksItsContentAndMeta) {
  auto missing = http->call("POST", "market/blobs/missing",
                            {{"sha256", {client::sha256_hex(kOptions)}}}, alice);
  EXPECT_EQ(missing.body["missing"].size(), 1u);
  EXPECT_EQ(http->call("POST", "market", body("Hunt set"), alice).error(), "missing_blobs");
  // With both blobs stored, the refusals below can only come from the changed field.
  upload(alice, kOptions);
  upload(alice, "m");
  // Each case spoils one key of a valid body. A level_min of 500 is bad because level_max stays at
  // 400.
  struct Case {
    const char* key;
    json::Value value;
    const char* code;
  } cases[] = {
      {"name", "ab", "bad_profile_name"},
      {"description", std::string(2001, 'd'), "bad_description"},
      {"level_min", 500, "bad_level"},
      {"level_max", 5001, "bad_level"},
      {"vocations", {"bard"}, "bad_vocation"},
      {"tags", {"fire!"}, "bad_tag"},
      {"tags", {"a1", "a2", "a3", "a4", "a5", "a6"}, "too_many_tags"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so an earlier bad value can't cause a later refusal.
    json::Value b = body("Hunt set");
    b[c.key] = c.value;
    EXPECT_EQ(http->call("POST", "market", b, alice).error(), c.code) << c.key;
  }
  json::Value bad_path = body("Hunt set");
  bad_path["files"][0]["path"] = "../../etc/passwd";
  EXPECT_EQ(http->call("POST", "market", bad_path, alice).status, 400);

  auto id = http->call("POST", "market", body("Hunt set"), alice);
  ASSERT_EQ(id.status, 200);
  auto item = http->call("GET", "market/" + std::to_string(id.body["id"].get<std::int64_t>()),
                         nullptr, bob);
  EXPECT_EQ(item.body["author"], "alice");
  EXPECT_EQ(item.body["mine"], false);
  // The sum over both files: the options text plus the one byte of "m".
  EXPECT_EQ(item.body["size"], kOptions.size() + 1);
  // Compared as written text, so the order of the keys counts as well.
  EXPECT_EQ(
      json::write(item.body["summary"]),
      R"({"hotkey_sets":["Main","PvP"],"options":2,"character_files":0,"minimap_files":1,"markers":true})");
  // Bob may use content that a visible item already holds.
  EXPECT_TRUE(
      http->call("POST", "market/blobs/missing", {{"sha256", {client::sha256_hex(kOptions)}}}, bob)
          .body["missing"]
          .empty());
}

TEST_F(MarketTest, SearchFiltersOrdersAndPages) {
  std::vector<std::int64_t> ids;
  // Odd numbers go to alice and even ones to bob, 11 each; the mage set below makes 12 for alice
  // and 23 in all, so page 2 holds 3.
  for (int i = 0; i < 22; ++i)
    ids.push_back(publish(i % 2 ? alice : bob, "Set number " + std::to_string(i)));
  // Differs from the other 22 in level range, vocation and tag, so each of those filters can
  // single it out. Its blobs are there from the publishing above.
  json::Value low = body("Low level mage");
  low["level_min"] = 1;
  low["level_max"] = 20;
  low["vocations"] = {"sorcerer"};
  low["tags"] = {"pvp"};
  std::int64_t mage = http->call("POST", "market", low, alice).body["id"].get<std::int64_t>();
  http->call("POST", "market/" + std::to_string(mage) + "/like", {{"on", true}}, bob);

  auto page1 = http->call("GET", "market?sort=new", nullptr, bob);
  EXPECT_EQ(page1.body["total"], 23);
  EXPECT_EQ(page1.body["per_page"], 20);
  EXPECT_EQ(page1.body["items"].size(), 20u);
  EXPECT_EQ(page1.body["items"][0]["id"], mage);
  EXPECT_EQ(http->call("GET", "market?sort=new&page=2", nullptr, bob).body["items"].size(), 3u);
  auto liked = http->call("GET", "market?sort=likes", nullptr, bob);
  EXPECT_EQ(liked.body["items"][0]["id"], mage);
  EXPECT_EQ(liked.body["items"][0]["liked"], true);

  // Text search ignores case and covers the author's name (alice: 11 + 1), but not tags: "fire
  // ice" finds nothing as text and 22 items as a tag. A level matches when it lies within an
  // item's range, as 10 does in 1 to 20.
  struct Case {
    std::string query;
    int total;
  } cases[] = {{"q=MAGE", 1},   {"q=fire%20ice", 0}, {"q=number%2021", 1}, {"vocation=sorcerer", 1},
               {"level=10", 1}, {"level=300", 22},   {"tag=pvp", 1},       {"tag=fire%20ice", 22},
               {"q=alice", 12}};
  for (const auto& c : cases)
    EXPECT_EQ(http->call("GET", "market?" + c.query, nullptr, bob).body["total"], c.total)
        << c.query;
  EXPECT_EQ(http->call("GET", "market?page=0", nullptr, bob).status, 400);
  // Each tag is listed once, in alphabetical order, however many items carry it.
  auto tags = http->call("GET", "market/tags", nullptr, bob).body["tags"];
  EXPECT_EQ(json::write(tags), R"(["fire ice","hunt","pvp"])");

  // A hidden item drops out of search and looks nonexistent to bob, while its author can still
  // open it and sees the flag.
  server.set_market_hidden(mage, true);
  EXPECT_EQ(http->call("GET", "market?q=mage", nullptr, bob).body["total"], 0);
  EXPECT_EQ(http->call("GET", "market/" + std::to_string(mage), nullptr, bob).error(), "not_found");
  EXPECT_EQ(http->call("GET", "market/" + std::to_string(mage), nullptr, alice).body["hidden"],
            true);
}

TEST_F(MarketTest, MarksForksUpdatesAndOwnership) {
  std::int64_t id = publish(alice, "Alice hunt");
  std::string path = "market/" + std::to_string(id);
  EXPECT_EQ(json::write(http->call("POST", path + "/like", {{"on", true}}, bob).body),
            R"({"likes":1,"liked":true})");
  EXPECT_EQ(http->call("POST", path + "/attach", {{"on", true}}, bob).body["attached"], true);
  auto mine = http->call("GET", "market/mine", nullptr, bob);
  ASSERT_EQ(mine.body["attached"].size(), 1u);
  EXPECT_TRUE(mine.body["attached"][0].contains("content_at"));
  EXPECT_TRUE(mine.body["published"].empty());
  EXPECT_EQ(http->call("GET", "market/mine", nullptr, alice).body["published"][0]["hidden"], false);

  EXPECT_EQ(http->call("PUT", path, meta("Stolen"), bob).error(), "forbidden");
  EXPECT_EQ(http->call("POST", path + "/delete", nullptr, bob).error(), "forbidden");
  // The body carries no parts or files, and the update must leave the published ones as they were.
  auto updated = http->call("PUT", path, meta("Alice hunt 2"), alice);
  EXPECT_EQ(updated.body["name"], "Alice hunt 2");
  EXPECT_EQ(updated.body["parts"], json::Value({"options", "minimap"}));

  // Made after the rename, so the fork records the new name of its source.
  auto fork = http->call("POST", path + "/fork", nullptr, bob);
  ASSERT_EQ(fork.status, 200);
  auto copy = http->call("GET", "market/" + std::to_string(fork.body["id"].get<std::int64_t>()),
                         nullptr, bob);
  EXPECT_EQ(copy.body["forked_from"], id);
  EXPECT_EQ(copy.body["forked_name"], "Alice hunt 2");
  EXPECT_EQ(copy.body["mine"], true);

  auto download = http->call("POST", path + "/download", nullptr, bob);
  EXPECT_EQ(download.body["name"], "Alice hunt 2");
  ASSERT_EQ(download.body["file_list"].size(), 2u);
  std::string sha = download.body["file_list"][0]["sha256"].get<std::string>();
  auto c = testing::patient_client(server.port());
  auto blob = c.Get("/api/v1/market/blobs/" + sha, {{"Authorization", "Bearer " + bob}});
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->body, kOptions);
  // Only the download call counts: the fork, the views and the blob fetch before this add nothing.
  EXPECT_EQ(http->call("GET", path, nullptr, bob).body["downloads"], 1);

  // Content nobody published stays with its uploader.
  std::string secret = "private bytes";
  // Uploaded but listed in no item, so bob gets not_found even though he knows the hash.
  upload(alice, secret);
  EXPECT_EQ(http->call("GET", "market/blobs/" + client::sha256_hex(secret), nullptr, bob).error(),
            "not_found");

  EXPECT_EQ(http->call("POST", path + "/delete", nullptr, alice).status, 200);
  EXPECT_EQ(http->call("GET", path, nullptr, bob).error(), "not_found");
}

TEST_F(MarketTest, PublishedItemsAreCapped) {
  for (int i = 0; i < 20; ++i) publish(alice, "Item " + std::to_string(i));
  // alice's blobs are already stored, so the 21st item is refused for the count and not for
  // missing content.
  EXPECT_EQ(http->call("POST", "market", body("One too many"), alice).error(), "too_many");
}

}  // namespace
}  // namespace orvel::devserver
