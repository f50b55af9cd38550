/*
 * Plays the client's API calls in sequence against the development server with its own accounts,
 * lines and market, so that what one call stores is what a later call must find. The fixture
 * starts a server with a fixed clock for a test, and the test adds two clients that differ in
 * machine name and begin without a token. Order matters throughout: a client registers or signs in
 * before it acts for an account, and blobs are uploaded before the version or market item that
 * lists them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/api/account.hpp"
#include "core/api/lines.hpp"
#include "core/api/market.hpp"
#include "core/api/profiles.hpp"
#include "core/client/sha256.hpp"
#include "core/json/write.hpp"
#include "devserver/server.hpp"

using namespace orvel;
using namespace orvel::api;
using client::Channel;

namespace {

class World : public ::testing::Test {
 protected:
  // One-time codes depend on the server's clock, so it is set to a known instant; a test then
  // moves it forward by hand instead of waiting for the next code.
  void SetUp() override {
    ASSERT_TRUE(server.start());
    server.set_clock(1'750'000'000);
  }

  // The client has no token until a register or login call stores one in it. Two clients from here
  // can therefore hold two sessions of one account, told apart by their machine names.
  ApiClient computer(std::string machine) {
    ApiClient c = api_client_new(server.url(), std::nullopt);
    c.machine = std::move(machine);
    return c;
  }

  devserver::Server server;
};

// Size and digest are taken from the content itself, so an entry agrees with the bytes later
// uploaded under its digest: content "x" gives size 1.
client::Entry entry(std::string path, std::string_view content) {
  return client::Entry{client::Category::Minimap,
                       std::move(path),
                       content.size(),
                       client::sha256_hex(content),
                       100,
                       std::nullopt};
}

}  // namespace

TEST_F(World, TwoStepSignIn) {
  ApiClient a = computer("machine-a");
  ASSERT_TRUE(post_register(a, "ana", "ana@example.com", "password1", "pc-a", std::nullopt));
  auto setup = post_2fa_setup(a);
  ASSERT_TRUE(setup);
  ASSERT_FALSE(setup->secret.empty());
  EXPECT_EQ(server.totp_secret("ana"), setup->secret);
  auto codes = post_2fa_enable(a, server.totp_now(setup->secret));
  ASSERT_TRUE(codes) << codes.error().text();
  EXPECT_FALSE(codes->empty());
  EXPECT_TRUE(get_me(a)->totp);

  ApiClient b = computer("machine-b");
  // The answer is a demand for the code, not a refusal of the login, so the upper-case address was
  // matched to the account and the password was accepted.
  EXPECT_EQ(post_login(b, "ANA@example.com", "password1", std::nullopt, "pc-b").error().code,
            "otp_required");
  // The enabling code's window is used up; the next one signs in.
  server.set_clock(1'750'000'000 + 30);
  std::string wrong = server.totp_now(setup->secret);
  // Only the last digit changes: a code ending in 0 ends in 1 instead, and one with another ending
  // gets 0. The result differs from the right code but keeps its length and digits.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  EXPECT_EQ(post_login(b, "ana", "password1", wrong, "pc-b").error().code, "bad_otp");
  EXPECT_FALSE(b.token);
  auto signed_in = post_login(b, "ana", "password1", server.totp_now(setup->secret), "pc-b");
  ASSERT_TRUE(signed_in) << signed_in.error().text();
  EXPECT_EQ(signed_in->user, "ana");
  EXPECT_EQ(b.token, signed_in->token);
}

TEST_F(World, TwoComputersShareALine) {
  ApiClient a = computer("machine-a");
  ApiClient b = computer("machine-b");
  ASSERT_TRUE(post_register(a, "bob", "bob@example.com", "password1", "pc-a", std::nullopt));
  ASSERT_TRUE(post_login(b, "bob", "password1", std::nullopt, "pc-b"));

  auto devices = get_devices(b);
  ASSERT_TRUE(devices) << devices.error().text();
  ASSERT_EQ(devices->size(), 2u);
  int current = 0;
  for (const auto& d : *devices) current += d.current;
  // The list is fetched by b, so of the two devices only b's own is marked current; the revoking
  // step at the end relies on this to find a's.
  EXPECT_EQ(current, 1);

  auto profile = post_profile(a, "Main", std::nullopt);
  ASSERT_TRUE(profile) << profile.error().text();
  // The outer value is success and the inner one is empty: a line without versions is an answer,
  // not an error.
  EXPECT_FALSE(*get_latest_version(b, *profile, Channel::Live));

  const std::string content = "minimap bytes \x01\x02";
  const auto file = entry("minimap/floor-7.bin", content);
  auto missing = post_blobs_missing(a, {file.sha256});
  ASSERT_TRUE(missing) << missing.error().text();
  ASSERT_EQ(*missing, std::vector<std::string>{file.sha256});
  ASSERT_TRUE(put_blob(a, file.sha256, content));
  EXPECT_TRUE(post_blobs_missing(a, {file.sha256})->empty());

  auto posted = post_version(a, *profile, Channel::Live, {file}, {}, "first", "15.0", std::nullopt);
  ASSERT_TRUE(posted) << posted.error().text();
  EXPECT_TRUE(posted->created);
  EXPECT_GT(posted->version, 0);

  auto latest = get_latest_version(b, *profile, Channel::Live);
  ASSERT_TRUE(latest && *latest) << (latest ? "none" : latest.error().text());
  EXPECT_EQ((*latest)->id, posted->version);
  EXPECT_EQ((*latest)->device_name, "pc-a");
  EXPECT_EQ((*latest)->os, std::string(kOsName));
  ASSERT_EQ((*latest)->file_list.size(), 1u);
  auto blob = get_blob(b, (*latest)->file_list[0].sha256);
  ASSERT_TRUE(blob) << addressed_error_text(blob.error());
  EXPECT_EQ(*blob, content);

  // The same files again make no new version; the test line stays empty.
  auto again =
      post_version(b, *profile, Channel::Live, {file}, {}, "change", std::nullopt, std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->created);
  EXPECT_FALSE(*get_latest_version(a, *profile, Channel::Test));

  // History pages step back with `before`.
  const auto second = entry("minimap/floor-8.bin", "x");
  ASSERT_TRUE(put_blob(a, second.sha256, "x"));
  auto newer = post_version(a, *profile, Channel::Live, {file, second}, {}, "change", std::nullopt,
                            std::nullopt);
  ASSERT_TRUE(newer && newer->created);
  auto page = get_versions(b, *profile, Channel::Live, std::nullopt);
  ASSERT_TRUE(page) << page.error().text();
  ASSERT_EQ(page->size(), 2u);
  // Pages run from newest to oldest, so the version just made stands first.
  EXPECT_EQ(page->front().id, newer->version);
  auto older = get_versions(b, *profile, Channel::Live, newer->version);
  ASSERT_TRUE(older);
  // The bound itself is left out: asking before the newer of two versions leaves only the first
  // one.
  ASSERT_EQ(older->size(), 1u);
  EXPECT_EQ(older->front().id, posted->version);

  // Revoking the other computer signs it out.
  auto other =
      std::find_if(devices->begin(), devices->end(), [](const Device& d) { return !d.current; });
  ASSERT_NE(other, devices->end());
  ASSERT_TRUE(post_device_revoke(b, other->id));
  // Client a still holds its token and sends it; it is the server that no longer accepts it.
  auto revoked = get_me(a);
  ASSERT_FALSE(revoked);
  EXPECT_EQ(revoked.error().code, "unauthorized");
  EXPECT_EQ(revoked.error().status, 401);
}

TEST_F(World, MarketPublishSearchAndDownload) {
  ApiClient author = computer("machine-a");
  ApiClient reader = computer("machine-b");
  ASSERT_TRUE(post_register(author, "cid", "cid@example.com", "password1", "pc-a", std::nullopt));
  ASSERT_TRUE(post_register(reader, "dee", "dee@example.com", "password1", "pc-b", std::nullopt));

  const std::string content = R"({"hotkeys":{}})";
  const MarketFile file{"conf/clientoptions.json", client::sha256_hex(content), content.size()};
  auto missing = post_market_blobs_missing(author, {file.sha256});
  ASSERT_TRUE(missing) << missing.error().text();
  // Only what the server lacks is uploaded. One content serves the whole loop because a single
  // digest was asked about.
  for (const auto& sha : *missing) ASSERT_TRUE(put_market_blob(author, sha, content));
  json::Value meta = json::Value::object();
  meta["name"] = "Fire & Ice";
  meta["tags"] = json::Value::array({"pvp"});
  auto id = post_market(author, meta, {"hotkeys"}, {file});
  ASSERT_TRUE(id) << id.error().text();

  auto found = get_market(reader, {{"q", "fire & ice"}, {"tag", ""}});
  ASSERT_TRUE(found) << found.error().text();
  // The search reply is kept as JSON, so the name is looked for in its written text. A lower-case
  // query with an ampersand has to find it, which needs the query encoded on the way.
  EXPECT_NE(json::write(*found).find("Fire & Ice"), std::string::npos) << json::write(*found);

  auto download = post_market_download(reader, *id);
  ASSERT_TRUE(download) << download.error().text();
  ASSERT_EQ(download->files.size(), 1u);
  EXPECT_EQ(download->files[0].path, file.path);
  auto bytes = get_market_blob(reader, download->files[0].sha256);
  ASSERT_TRUE(bytes) << addressed_error_text(bytes.error());
  EXPECT_EQ(*bytes, content);
}
