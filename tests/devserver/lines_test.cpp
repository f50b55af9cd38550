// Profiles, choice, characters, nicknames, filter, versions, blobs and the
// cloud's screenshots.
#include <gtest/gtest.h>

#include "core/client/sha256.hpp"
#include "devserver/gzip.hpp"
#include "http_helpers.hpp"

namespace orvel::devserver {
namespace {

using testing::Answer;
using testing::Api;

// Starts every test with a running server, a registered account named owner and one empty profile
// named main. The helpers share that token and profile id, so they work only after SetUp has
// finished.
class LinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    http = std::make_unique<Api>(server.port());
    token = http->register_user("owner");
    auto p = http->call("POST", "profiles", {{"name", "main"}, {"copy_from", nullptr}}, token);
    ASSERT_EQ(p.status, 200);
    profile = p.body["id"].get<std::int64_t>();
  }
  // Stores bytes under their own digest, which the server checks, and returns that digest. The
  // query is appended as it stands, so it must bring its own question mark. A failure is recorded
  // but does not stop the test.
  std::string upload(const std::string& bytes, const std::string& query = "") {
    std::string sha = client::sha256_hex(bytes);
    EXPECT_EQ(http->put_raw("blobs/" + sha + query, bytes, token).status, 200);
    return sha;
  }
  // Describes a file without uploading it. Its bytes must have gone through upload first, or a
  // version that lists it is refused with missing_blobs.
  json::Value file(const std::string& path, const std::string& bytes) {
    return {{"path", path},
            {"sha256", client::sha256_hex(bytes)},
            {"size", bytes.size()},
            {"modified", 5},
            {"compare", nullptr}};
  }
  // Posts to the live line of the fixture's profile, whichever token is used. Passing another
  // account's token therefore tests access to a profile that account does not own.
  Answer post_version(json::Value files, const std::string& with = "") {
    json::Value body = {
        {"profile", profile},      {"files", std::move(files)}, {"changes", json::Value::array()},
        {"reason", "change"},      {"client_version", "1.0"},   {"os", "linux"},
        {"restored_from", nullptr}};
    return http->call("POST", "lines/live/versions", body, with.empty() ? token : with);
  }
  Server server;
  std::unique_ptr<Api> http;
  std::string token;
  std::int64_t profile = 0;
};

TEST_F(LinesTest, ProfilesCopyUseRenameDelete) {
  upload("opts");
  ASSERT_EQ(post_version(json::Value::array({file("conf/clientoptions.json", "opts")})).status,
            200);
  // Copying a profile brings its latest files along as a version of the copy, marked with the
  // reason "copy". The member "files" is a count here, not a list.
  auto copy = http->call("POST", "profiles", {{"name", "copy"}, {"copy_from", profile}}, token);
  ASSERT_EQ(copy.status, 200);
  std::string cid = std::to_string(copy.body["id"].get<std::int64_t>());
  auto latest = http->call("GET", "lines/live/latest?profile=" + cid, nullptr, token);
  EXPECT_EQ(latest.body["reason"], "copy");
  EXPECT_EQ(latest.body["files"], 1);

  EXPECT_EQ(http->call("POST", "profiles/" + cid + "/use", nullptr, token).status, 200);
  // A name made only of spaces counts as no name.
  EXPECT_EQ(http->call("POST", "profiles/" + cid + "/rename", {{"name", "  "}}, token).error(),
            "bad_profile_name");
  EXPECT_EQ(http->call("POST", "profiles/" + cid + "/rename", {{"name", "renamed"}}, token).status,
            200);
  auto list = http->call("GET", "profiles", nullptr, token);
  ASSERT_EQ(list.body["profiles"].size(), 2u);
  EXPECT_EQ(list.body["current"], copy.body["id"]);
  // Profiles are listed with the older one first, so the copy is at index 1.
  const auto& p = list.body["profiles"][1];
  EXPECT_EQ(p["name"], "renamed");
  EXPECT_EQ(p["lines"][0]["channel"], "live");
  EXPECT_EQ(p["devices"][0]["current"], true);
  // A profile in use cannot be deleted, so the test has to switch back to the first one before the
  // delete succeeds.
  EXPECT_EQ(http->call("POST", "profiles/" + cid + "/delete", nullptr, token).error(),
            "profile_in_use");
  EXPECT_EQ(http->call("POST", "profiles/-1/use", nullptr, token).error(), "bad_profile");
  http->call("POST", "profiles/" + std::to_string(profile) + "/use", nullptr, token);
  EXPECT_EQ(http->call("POST", "profiles/" + cid + "/delete", nullptr, token).status, 200);

  // The delete left one profile, so 19 more make 20, and the one after that is refused.
  for (int i = 0; i < 19; ++i)
    http->call("POST", "profiles", {{"name", "p" + std::to_string(i)}, {"copy_from", nullptr}},
               token);
  EXPECT_EQ(
      http->call("POST", "profiles", {{"name", "one more"}, {"copy_from", nullptr}}, token).error(),
      "too_many_profiles");
}

TEST_F(LinesTest, ChoiceNicknamesAndFilter) {
  // The server removes duplicates and puts the parts in its own order: screenshots, hotkeys,
  // hotkeys comes back as hotkeys, screenshots. An unknown part is refused, not dropped.
  auto put = http->call("PUT", "choice", {{"parts", {"screenshots", "hotkeys", "hotkeys"}}}, token);
  EXPECT_EQ(json::write(put.body), R"({"parts":["hotkeys","screenshots"]})");
  EXPECT_EQ(json::write(http->call("GET", "choice", nullptr, token).body),
            R"({"parts":["hotkeys","screenshots"]})");
  EXPECT_EQ(http->call("PUT", "choice", {{"parts", {"nope"}}}, token).status, 400);

  http->call("PUT", "nicknames", {{"character", "20"}, {"name", "Main"}}, token);
  http->call("PUT", "nicknames", {{"character", "100"}, {"name", "Alt"}}, token);
  // A character id must be a non-empty run of ASCII digits. The last entry is a digit of another
  // script, which a Unicode-aware digit test would let through.
  for (const char* bad : {"", "1a", "-1", " 1", "../1", "\u0661"})
    EXPECT_EQ(http->call("PUT", "nicknames", {{"character", bad}, {"name", "X"}}, token).error(),
              "invalid")
        << bad;
  // Ids are strings and are sorted as text, so 100 comes before 20 although 20 was saved first.
  EXPECT_EQ(json::write(http->call("GET", "nicknames", nullptr, token).body),
            R"({"nicknames":{"100":"Alt","20":"Main"}})");

  auto filter =
      http->call("PUT", "shots-filter",
                 {{"skip_events", {"death"}}, {"skip_characters", json::Value::array()}}, token);
  EXPECT_EQ(json::write(filter.body), R"({"skip_events":["death"],"skip_characters":[]})");
  EXPECT_EQ(http->call("PUT", "shots-filter", {{"skip_events", nullptr}}, token).status, 400);
}

TEST_F(LinesTest, CharacterProofByCodeInComment) {
  // A check needs a code from an earlier verify call, so asking for it first fails with no_code.
  EXPECT_EQ(http->call("POST", "characters/check", {{"name", "Sir Knight"}}, token).error(),
            "no_code");
  EXPECT_EQ(http->call("POST", "characters/verify", {{"name", "x"}}, token).error(),
            "no_character");
  auto v = http->call("POST", "characters/verify", {{"name", "Sir Knight"}}, token);
  ASSERT_EQ(v.status, 200);
  EXPECT_EQ(v.body["verified"], false);
  ASSERT_TRUE(v.body["code"].is_string());
  // The character is found despite the different letter case. Since the code is not in its comment
  // yet, the reply says to wait and gives the delay in seconds.
  auto early = http->call("POST", "characters/check", {{"name", "sir knight"}}, token);
  EXPECT_EQ(early.body["error"], "not_yet");
  EXPECT_EQ(early.body["retry_after"], 60);
  // Stands in for the player putting the code into the character's comment. The next check then
  // succeeds without moving the clock.
  ASSERT_TRUE(server.mark_character_code("owner", "Sir Knight"));
  auto done = http->call("POST", "characters/check", {{"name", "Sir Knight"}}, token);
  EXPECT_EQ(done.body["verified"], true);
  auto list = http->call("GET", "characters", nullptr, token);
  EXPECT_EQ(list.body["characters"][0]["name"], "Sir Knight");
  EXPECT_TRUE(list.body["waiting"].empty());
  auto me = http->call("GET", "me", nullptr, token);
  // A verified character counts as a way to earn screenshot space, so the limit is now above zero.
  EXPECT_EQ(me.body["shots"]["ways"][0]["count"], 1);
  EXPECT_GT(me.body["shots"]["limit"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(http->call("POST", "characters/remove", {{"name", "Sir Knight"}}, token).body["ok"],
            true);
  // Removing a character that is already gone is not an error; the reply just says that nothing
  // was done.
  EXPECT_EQ(http->call("POST", "characters/remove", {{"name", "Sir Knight"}}, token).body["ok"],
            false);
}

TEST_F(LinesTest, BlobsCheckDigestsAndStayWithTheirAccount) {
  std::string bytes(200000, 'z');
  std::string sha = client::sha256_hex(bytes);
  EXPECT_EQ(http->put_raw("blobs/" + sha, "other bytes", token).error(), "bad_digest");
  EXPECT_EQ(http->put_raw("blobs/ABC", bytes, token).status, 400);
  // The digest is asked for twice but reported once.
  auto missing = http->call("POST", "blobs/missing", {{"sha256", {sha, sha}}}, token);
  EXPECT_EQ(json::write(missing.body), R"({"missing":[")" + sha + R"("]})");
  upload(bytes);
  EXPECT_TRUE(
      http->call("POST", "blobs/missing", {{"sha256", {sha}}}, token).body["missing"].empty());
  json::Value too_many = json::Value::array();
  // All 501 entries are the same digest, so the limit counts the entries sent and not the distinct
  // ones.
  for (int i = 0; i < 501; ++i) too_many.push_back(sha);
  EXPECT_EQ(http->call("POST", "blobs/missing", {{"sha256", too_many}}, token).status, 400);

  // This client leaves bodies compressed, so the test sees the bytes as they were sent. Without
  // Accept-Encoding the blob comes plain; with it, as gzip.
  auto c = testing::patient_client(server.port());
  auto plain = c.Get("/api/v1/blobs/" + sha, {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->body, bytes);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  auto gz = c.Get("/api/v1/blobs/" + sha,
                  {{"Authorization", "Bearer " + token}, {"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(gz);
  EXPECT_EQ(gz->get_header_value("Content-Encoding"), "gzip");
  // If decompression fails, the empty fallback cannot equal the 200000 bytes, so the check fails
  // instead of reading an empty optional.
  EXPECT_EQ(gzip_decompress(gz->body).value_or(""), bytes);

  // Another account neither reads it nor skips uploading it.
  std::string stranger = http->register_user("stranger", "m-3");
  EXPECT_EQ(http->call("GET", "blobs/" + sha, nullptr, stranger).error(), "not_found");
  EXPECT_EQ(
      http->call("POST", "blobs/missing", {{"sha256", {sha}}}, stranger).body["missing"].size(),
      1u);

  // The account already holds 200000 bytes, so a quota of 10 blocks even a four-byte upload.
  server.set_quota("owner", 10);
  EXPECT_EQ(http->put_raw("blobs/" + client::sha256_hex("more"), "more", token).error(), "quota");
  // This comes last because storage stays off for the rest of the test. Even a blob that is
  // already stored then cannot be read.
  server.set_storage_available(false);
  EXPECT_EQ(http->call("GET", "blobs/" + sha, nullptr, token).error(), "storage_unavailable");
}

TEST_F(LinesTest, VersionsAdoptEqualListsAndPage) {
  EXPECT_EQ(
      http->call("GET", "lines/live/latest?profile=" + std::to_string(profile), nullptr, token)
          .status,
      404);
  // A version may name only content that the account has uploaded; the two uploads below make the
  // next post possible.
  EXPECT_EQ(post_version(json::Value::array({file("conf/clientoptions.json", "a")})).error(),
            "missing_blobs");
  upload("a");
  upload("bb");
  auto first = post_version(
      json::Value::array({file("conf/clientoptions.json", "a"), file("minimap/x.png", "bb")}));
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body["created"], true);
  // Same contents from another computer, other times: adopted, not stored again.
  json::Value later =
      json::Value::array({file("minimap/x.png", "bb"), file("conf/clientoptions.json", "a")});
  // The list is reversed and one time differs, yet the first version's id comes back. Equality
  // thus rests on the files' contents and not on their order or times.
  later[0]["modified"] = 99;
  auto same = post_version(later);
  EXPECT_EQ(same.body["created"], false);
  EXPECT_EQ(same.body["version"], first.body["version"]);

  auto latest =
      http->call("GET", "lines/live/latest?profile=" + std::to_string(profile), nullptr, token);
  std::vector<std::string> keys;
  for (const auto& [k, v] : latest.body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "created_at", "device_name", "os",
                                            "client_version", "reason", "restored_from", "files",
                                            "size", "changes", "pinned", "file_list"}));
  EXPECT_EQ(latest.body["files"], 2);
  // The size is the sum over the files: one byte for "a" and two for "bb".
  EXPECT_EQ(latest.body["size"], 3);
  EXPECT_EQ(latest.body["device_name"], "pc-m-1");
  // Each channel has a line of its own, so versions posted to live do not show up under test.
  EXPECT_EQ(
      http->call("GET", "lines/test/latest?profile=" + std::to_string(profile), nullptr, token)
          .status,
      404);

  std::vector<std::int64_t> ids{first.body["version"].get<std::int64_t>()};
  // Each round has new content, so none is adopted and every post adds a version. With the first
  // one that makes 55: a page of 50, then one of 5.
  for (int i = 0; i < 54; ++i) {
    std::string content = "v" + std::to_string(i);
    upload(content);
    ids.push_back(post_version(json::Value::array({file("conf/clientoptions.json", content)}))
                      .body["version"]
                      .get<std::int64_t>());
  }
  std::string base = "lines/live/versions?profile=" + std::to_string(profile);
  auto page1 = http->call("GET", base, nullptr, token);
  ASSERT_EQ(page1.body["versions"].size(), 50u);
  EXPECT_EQ(page1.body["versions"][0]["id"], ids.back());
  // A page leaves the file lists out: fifty of them would not fit one reply.
  for (const auto& v : page1.body["versions"]) {
    EXPECT_FALSE(v.contains("file_list"));
    // The only version with two files is the oldest, which falls on the second page, so every
    // entry here has one file.
    EXPECT_EQ(v["files"], 1);
  }
  auto last = page1.body["versions"][49]["id"].get<std::int64_t>();
  // The last id of a page is the cursor for the next. It is itself left out, so the pages do not
  // overlap, and the oldest version ends the second one.
  auto page2 = http->call("GET", base + "&before=" + std::to_string(last), nullptr, token);
  ASSERT_EQ(page2.body["versions"].size(), 5u);
  EXPECT_EQ(page2.body["versions"][4]["id"], ids.front());

  std::string vid = std::to_string(ids.front());
  EXPECT_EQ(http->call("POST", "versions/" + vid + "/pin", {{"pinned", true}}, token).status, 200);
  EXPECT_EQ(http->call("GET", "versions/" + vid, nullptr, token).body["pinned"], true);
  std::string stranger = http->register_user("stranger", "m-3");
  // Another account's version answers as if it did not exist, while posting to another account's
  // profile gives bad_profile.
  EXPECT_EQ(http->call("GET", "versions/" + vid, nullptr, stranger).status, 404);
  EXPECT_EQ(post_version(json::Value::array(), stranger).error(), "bad_profile");
}

TEST_F(LinesTest, PostedFileListsAreCheckedAndStoredInOneForm) {
  // The blob is present so that the rows that keep its digest are refused for their own fault and
  // not for missing content.
  upload("a");
  const json::Value good = file("conf/clientoptions.json", "a");
  // Copies the good entry and replaces one member, so each row built with it differs from a valid
  // entry in just that member.
  auto with = [&](const char* key, json::Value value) {
    json::Value f = good;
    f[key] = std::move(value);
    return f;
  };
  const std::vector<std::pair<const char*, json::Value>> refused = {
      {"not an object", json::Value::array({"conf/clientoptions.json"})},
      {"unsafe path", json::Value::array({with("path", "../clientoptions.json")})},
      {"path twice", json::Value::array({good, good})},
      {"upper-case digest", json::Value::array({with("sha256", "AB")})},
      {"negative size", json::Value::array({with("size", -1)})},
      {"size as text", json::Value::array({with("size", "1")})},
      {"wrong size", json::Value::array({with("size", 2)})},
      {"modified as text", json::Value::array({with("modified", "now")})},
      {"compare as number", json::Value::array({with("compare", 1)})},
  };
  // The wrong-size row claims 2 bytes for a one-byte blob, so a size has to match the stored
  // content as well as be a number.
  for (const auto& [what, files] : refused) EXPECT_EQ(post_version(files).status, 400) << what;

  // Members in another order, one more, two left out: stored as the others are.
  json::Value loose = {{"size", 1},
                       {"extra", true},
                       {"sha256", good["sha256"]},
                       {"path", "conf/clientoptions.json"}};
  ASSERT_EQ(post_version(json::Value::array({loose})).status, 200);
  auto latest =
      http->call("GET", "lines/live/latest?profile=" + std::to_string(profile), nullptr, token);
  // The expected entry is the good one with a null time: absent members are filled with null and
  // the extra one is dropped. Comparing the written text also fixes the order of the members.
  json::Value stored = good;
  stored["modified"] = nullptr;
  EXPECT_EQ(json::write(latest.body["file_list"]), json::write(json::Value::array({stored})));
}

TEST_F(LinesTest, ScreenshotsAgainstTheSpace) {
  // The explicit length takes exactly the eight signature bytes; with the filler the picture is
  // 1008 bytes long.
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(1000, 'p');
  std::string sha = client::sha256_hex(png);
  // This account has no verified character and no limit set yet, so screenshots are refused
  // whatever their size.
  EXPECT_EQ(http->put_raw("blobs/" + sha + "?kind=shot", png, token).error(), "shots_locked");
  server.set_shots_limit("owner", 1500);
  EXPECT_EQ(
      http->put_raw("blobs/" + client::sha256_hex("not a png") + "?kind=shot", "not a png", token)
          .error(),
      "not_a_screenshot");
  upload(png, "?kind=shot");
  // This picture has 1014 bytes and would fit by itself, but 1008 and 1014 make 2022, over the
  // limit of 1500.
  std::string png2 = png + "second";
  EXPECT_EQ(http->put_raw("blobs/" + client::sha256_hex(png2) + "?kind=shot", png2, token).error(),
            "shots_full");
  // The space is charged on upload, before the picture is listed in any line.
  EXPECT_EQ(http->call("GET", "me", nullptr, token).body["shots"]["used"], png.size());

  json::Value shot = file("screenshots/a.png", png);
  shot.erase("compare");
  auto posted = http->call("POST", "lines/live/shots",
                           {{"shots", {shot}}, {"rejected", {{"name", 2}}}}, token);
  EXPECT_EQ(posted.status, 200);
  auto list = http->call("GET", "lines/live/shots", nullptr, token);
  ASSERT_EQ(list.body["shots"].size(), 1u);
  EXPECT_EQ(list.body["shots"][0]["path"], "screenshots/a.png");
  EXPECT_TRUE(http->call("GET", "lines/test/shots", nullptr, token).body["shots"].empty());
  shot["path"] = "../a.png";
  EXPECT_EQ(http->call("POST", "lines/live/shots",
                       {{"shots", {shot}}, {"rejected", json::Value::object()}}, token)
                .status,
            400);

  // A path that is not there is passed over without an error: only the one real picture is
  // counted, and its 1008 bytes are given back, which brings the used space to zero.
  auto gone = http->call("POST", "lines/live/shots/delete",
                         {{"paths", {"screenshots/a.png", "screenshots/none.png"}}}, token);
  EXPECT_EQ(json::write(gone.body), R"({"removed":1,"freed":)" + std::to_string(png.size()) + "}");
  EXPECT_EQ(http->call("GET", "me", nullptr, token).body["shots"]["used"], 0);
}

}  // namespace
}  // namespace orvel::devserver
