/*
 * Checks the endpoint functions one exchange at a time: a test scripts the reply for a method and
 * path, makes the call, then compares the decoded result and the request that the server logged.
 * One server and one client serve a whole test, so a token or machine name set early shows in
 * later requests. A scripted reply answers repeated calls unless it is wrapped in `once`, and a
 * test scripts the path again when it wants another answer. Errors are compared as text through
 * `describe`, which makes their exact wording part of what is checked.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/api/account.hpp"
#include "core/api/lines.hpp"
#include "core/api/market.hpp"
#include "core/api/profiles.hpp"
#include "core/client/sha256.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "devserver/server.hpp"
#include "tests/core/api/scripted.hpp"
#include "tests/fixtures/json_text.hpp"

using namespace orvel;
using fixtures::P;
using namespace orvel::api;
using namespace orvel::api::test_support;
using changes::Part;
using client::Channel;

namespace {

// It has the form the digest check accepts, 64 lower-case hex digits, but it is not the digest of
// the content used below. Uploads under it succeed, while a download under it must fail.
const std::string kSha(64, 'a');

// The client holds a token from the start, though no account stands behind it: the replies come
// from scripts, so no sign-in has to come first.
class Endpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    client = api_client_new(server.url(), "tok");
  }

  // "METHOD /path?query body" of the last request.
  std::string last() {
    auto log = server.requests();
    if (log.empty()) return "(nothing sent)";
    const auto& r = log.back();
    // The question mark and the space before the body appear only when there is something to
    // follow them. An exact match with "GET /api/v1/devices" thus also proves that neither a query
    // nor a body was sent.
    return r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query) +
           (r.body.empty() ? "" : " " + r.body);
  }

  devserver::Server server;
  ApiClient client;
};

}  // namespace

TEST_F(Endpoints, SignInRegisterAndSignOut) {
  server.script("POST", "/api/v1/login", reply(200, R"({"token":"new","user":"Ana"})"));
  // The spaces around the password must reach the server untouched, since trimming them would
  // change the password. The missing code and the unset machine are written as null rather than
  // left out.
  auto login = post_login(client, "ana@x", " p w ", std::nullopt, "pc");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->user, "Ana");
  EXPECT_EQ(*client.token, "new");
  EXPECT_EQ(
      last(),
      R"(POST /api/v1/login {"login":"ana@x","password":" p w ","otp":null,"device_name":"pc","os":"linux","machine":null})");

  client.machine = "m1";
  // An empty code is sent as "" and an absent one as null, so the server can tell the two apart.
  // The machine name set just before now takes the place of null.
  ASSERT_TRUE(post_login(client, "ana", "p", "", "pc"));
  EXPECT_EQ(
      last(),
      R"(POST /api/v1/login {"login":"ana","password":"p","otp":"","device_name":"pc","os":"linux","machine":"m1"})");

  // A refused sign-in keeps the token the client had.
  server.script("POST", "/api/v1/login", reply(401, R"({"error":"otp_required"})"));
  auto refused = post_login(client, "ana", "p", std::nullopt, "pc");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "otp_required");
  EXPECT_EQ(*client.token, "new");

  server.script("POST", "/api/v1/register", reply(200, R"(["t2","bo"])"));
  // This reply is an array, read by position: the token first, then the user. The object form used
  // for the login above is accepted as well.
  ASSERT_TRUE(post_register(client, "bo", "b@x", "pw", "pc", std::nullopt));
  EXPECT_EQ(*client.token, "t2");
  EXPECT_EQ(
      last(),
      R"(POST /api/v1/register {"name":"bo","email":"b@x","password":"pw","device_name":"pc","os":"linux","machine":"m1","invite":null})");
  server.script("POST", "/api/v1/register", reply(200, R"({"token":"t3"})"));
  EXPECT_EQ(describe(post_register(client, "bo", "b@x", "pw", "pc", "INV").error()),
            "Decode missing field `user`");
  // The reply carried a token but no user, so it failed as a whole, and the "t3" in it must not
  // replace the token in use.
  EXPECT_EQ(*client.token, "t2");

  // Sign-out clears the token even when the server cannot be reached.
  ApiClient unreachable = api_client_new("http://127.0.0.1:1", "old");
  auto out = post_logout(unreachable);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ApiError::Kind::Network);
  EXPECT_FALSE(unreachable.token);
  server.script("POST", "/api/v1/logout", reply(500));
  EXPECT_FALSE(post_logout(client));
  // The sign-out request itself still carries the token, for the server has to know which session
  // to end. The token is dropped afterwards although the reply was a 500, so the next request goes
  // out with no Authorization header.
  EXPECT_EQ(header(server.requests().back(), "Authorization"), "Bearer t2");
  server.script("GET", "/api/v1/me", reply(401, R"({"error":"unauthorized"})"));
  EXPECT_EQ(get_me(client).error().code, "unauthorized");
  EXPECT_EQ(header(server.requests().back(), "Authorization"), "(none)");
}

TEST_F(Endpoints, CallsWhoseReplyIsDropped) {
  // One row is one endpoint: the call bound to its arguments, then the method, the path below
  // /api/v1/ and the exact body expected. The calls capture the client by reference and run
  // several times.
  struct Row {
    std::function<std::expected<void, ApiError>()> call;
    std::string method, path, request;
  };
  // Negative ids are written with their sign, as in devices/-7/revoke, and calls with nothing to
  // say send {} rather than an empty body. Empty passwords and names with outer spaces pass
  // through unchanged; judging them is left to the server.
  const Row rows[] = {
      {[&] { return post_password_forgot(client, "ana", "pt"); }, "POST", "password/forgot",
       R"({"login":"ana","lang":"pt"})"},
      {[&] { return post_password_reset(client, "ana", "123", "n"); }, "POST", "password/reset",
       R"({"login":"ana","code":"123","password":"n"})"},
      {[&] { return post_account_password(client, "", ""); }, "POST", "account/password",
       R"({"old":"","new":""})"},
      {[&] { return post_account_email(client, "p", "e@x"); }, "POST", "account/email",
       R"({"password":"p","email":"e@x"})"},
      {[&] { return post_2fa_disable(client, "p", "000111"); }, "POST", "account/2fa/disable",
       R"({"password":"p","code":"000111"})"},
      {[&] { return post_device_revoke(client, -7); }, "POST", "devices/-7/revoke", "{}"},
      {[&] { return post_device_revoke(client, 42); }, "POST", "devices/42/revoke", "{}"},
      {[&] { return post_profile_use(client, 7); }, "POST", "profiles/7/use", "{}"},
      {[&] { return post_profile_rename(client, 3, " Main "); }, "POST", "profiles/3/rename",
       R"({"name":" Main "})"},
      {[&] { return post_profile_delete(client, -1); }, "POST", "profiles/-1/delete", "{}"},
      {[&] { return put_nickname(client, "12", "Tank"); }, "PUT", "nicknames",
       R"({"character":"12","name":"Tank"})"},
      {[&] { return post_version_pin(client, 5, false); }, "POST", "versions/5/pin",
       R"({"pinned":false})"},
      {[&] { return post_market_delete(client, -5); }, "POST", "market/-5/delete", "{}"},
  };
  for (const auto& row : rows) {
    const std::string path = "/api/v1/" + row.path;
    // Any success counts, whatever the body; an error status is the server's error.
    for (const auto& [status, body] :
         std::vector<std::pair<int, std::string>>{{204, ""}, {200, "[1"}, {200, "{}"}}) {
      // The second body, "[1", is broken JSON, so a call that tried to parse the reply would fail
      // here.
      server.script(row.method, path, reply(status, body));
      EXPECT_TRUE(row.call()) << row.path << " " << status << " " << body;
    }
    EXPECT_EQ(last(), row.method + " " + path + " " + row.request);
    server.script(row.method, path, reply(403, R"({"error":"forbidden","detail":"no"})"));
    auto failed = row.call();
    ASSERT_FALSE(failed) << row.path;
    // The text reads as kind, then code, detail and status parted by bars. The detail is the
    // server's own word and must survive next to the code.
    EXPECT_EQ(describe(failed.error()), "Http forbidden|no|403");
  }
}

TEST_F(Endpoints, AccountReplies) {
  server.script("POST", "/api/v1/account/2fa/setup", reply(200, R"({"secret":5})"));
  // The reader is lenient here: a secret that is a number and a uri that is absent both come out
  // as empty strings, and the call still succeeds.
  auto empty = post_2fa_setup(client);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->secret, "");
  EXPECT_EQ(empty->uri, "");
  server.script("POST", "/api/v1/account/2fa/setup",
                reply(200, R"({"uri":"otpauth://totp/x","secret":"ABC"})"));
  EXPECT_EQ(post_2fa_setup(client)->uri, "otpauth://totp/x");
  EXPECT_EQ(last(), "POST /api/v1/account/2fa/setup {}");

  server.script("POST", "/api/v1/account/2fa/enable",
                reply(200, R"({"recovery_codes":["b","a"]})"));
  // The codes keep the order the server gave, "b" before "a"; they are not sorted.
  EXPECT_EQ(*post_2fa_enable(client, "123456"), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(last(), R"(POST /api/v1/account/2fa/enable {"code":"123456"})");
  // Unlike the setup reply, this one must hold its field: without the recovery codes the user
  // would be left with none and not be told, so it is a decode error.
  server.script("POST", "/api/v1/account/2fa/enable", reply(200, "{}"));
  EXPECT_EQ(describe(post_2fa_enable(client, "1").error()),
            "Decode missing field `recovery_codes`");

  server.script("GET", "/api/v1/devices",
                reply(200, R"({"devices":[[2,"b",null,4,null],{"id":1,"created_at":3}]})"));
  // One device arrives as an array read by position and the other as an object with only two of
  // its fields. Both forms may stand in one list, and the fields left out do not make it fail.
  auto devices = get_devices(client);
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 2u);
  EXPECT_EQ((*devices)[0].id, 2);
  EXPECT_EQ(last(), "GET /api/v1/devices");
}

TEST_F(Endpoints, ProfilesChoiceCharactersAndFilter) {
  struct IdRow {
    const char* body;
    std::string result;
  };
  // Only a JSON integer that fits a signed 64-bit number is an id. A quoted 31 and 31.0 are
  // refused, and so is 9223372036854775808, which is one more than the largest such number. A
  // reply with no body gives the same error as one with no id.
  const IdRow ids[] = {
      {R"({"id":31})", "31"},
      {R"({"id":-2})", "-2"},
      {R"({"id":"31"})", "Decode sem id"},
      {R"({"id":31.0})", "Decode sem id"},
      {R"({"id":9223372036854775808})", "Decode sem id"},
      {"{}", "Decode sem id"},
      {"", "Decode sem id"},
  };
  for (const auto& row : ids) {
    server.script("POST", "/api/v1/profiles", reply(200, row.body));
    auto id = post_profile(client, "Main", std::nullopt);
    // Success and failure are brought to one string, so a row needs a single expected value for
    // either outcome.
    EXPECT_EQ(id ? std::to_string(*id) : describe(id.error()), row.result) << row.body;
  }
  EXPECT_EQ(last(), R"(POST /api/v1/profiles {"name":"Main","copy_from":null})");
  server.script("POST", "/api/v1/profiles", reply(409, R"({"error":"too_many_profiles"})"));
  EXPECT_EQ(post_profile(client, "Copy", 12).error().code, "too_many_profiles");
  EXPECT_EQ(last(), R"(POST /api/v1/profiles {"name":"Copy","copy_from":12})");

  server.script("GET", "/api/v1/profiles", reply(200, R"({"current":4,"profiles":[[4,"a",1]]})"));
  auto profiles = get_profiles(client);
  ASSERT_TRUE(profiles);
  EXPECT_EQ(*profiles->current, 4);

  server.script("PUT", "/api/v1/choice", reply(200, R"({"parts":["options"]})"));
  // The result is the set the server answered with, not the one sent: hotkeys and screenshots go
  // out, options comes back. The body lists parts in the set's own order, so the order in the call
  // does not show.
  EXPECT_EQ(*put_choice(client, {Part::Screenshots, Part::Hotkeys}),
            changes::PartSet{Part::Options});
  EXPECT_EQ(last(), R"(PUT /api/v1/choice {"parts":["hotkeys","screenshots"]})");
  // An empty choice is a real choice and is sent as an empty list, not as null or a missing key.
  ASSERT_TRUE(put_choice(client, {}));
  EXPECT_EQ(last(), R"(PUT /api/v1/choice {"parts":[]})");
  server.script("GET", "/api/v1/choice", reply(200, R"({"parts":"hotkeys"})"));
  EXPECT_EQ(describe(get_choice(client).error()),
            "Decode invalid type: string \"hotkeys\", expected a sequence");

  // Only the JSON value true means removed. The number 1, the string "true", a missing field and
  // an empty body all read as false, and none of them is an error.
  const std::pair<const char*, bool> removes[] = {{R"({"ok":true})", true},
                                                  {R"({"ok":1})", false},
                                                  {R"({"ok":"true"})", false},
                                                  {"{}", false},
                                                  {"", false}};
  for (const auto& [body, expected] : removes) {
    server.script("POST", "/api/v1/characters/remove", reply(200, body));
    EXPECT_EQ(*post_character_remove(client, "Hero"), expected) << body;
  }
  EXPECT_EQ(last(), R"(POST /api/v1/characters/remove {"name":"Hero"})");
  server.script("POST", "/api/v1/characters/verify",
                reply(200, R"({"name":"Hero","code":"X9","expires_at":5})"));
  EXPECT_EQ(*post_character_verify(client, "Hero")->code, "X9");
  EXPECT_EQ(last(), R"(POST /api/v1/characters/verify {"name":"Hero"})");
  server.script("POST", "/api/v1/characters/check",
                reply(200, R"({"name":"Hero","error":"not_yet"})"));
  // The refusal comes inside a 200 reply, so the call succeeds and "not_yet" is a field of its
  // result, not an ApiError.
  EXPECT_EQ(*post_character_check(client, "Hero")->error, "not_yet");
  server.script("GET", "/api/v1/characters",
                reply(200, R"({"characters":[],"waiting":[["a","c",1]]})"));
  EXPECT_EQ(get_characters(client)->waiting.at(0).code, "c");

  server.script("GET", "/api/v1/nicknames", reply(200, R"({"nicknames":{"9":"b","10":"a"}})"));
  // Keys are ordered as text, not as numbers: "10" comes before "9" because '1' sorts before '9'.
  EXPECT_EQ(get_nicknames(client)->begin()->first, "10");

  server.script("PUT", "/api/v1/shots-filter", reply(200, R"({"skip_events":["death"]})"));
  // A default filter is written with both lists empty rather than absent. What comes back is again
  // the server's version, here with one event that was not sent.
  auto filter = put_shots_filter(client, ShotsFilter{});
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->skip_events, std::vector<std::string>{"death"});
  EXPECT_EQ(last(), R"(PUT /api/v1/shots-filter {"skip_events":[],"skip_characters":[]})");
  server.script("GET", "/api/v1/shots-filter", reply(200, "null"));
  EXPECT_EQ(describe(get_shots_filter(client).error()),
            "Decode invalid type: null, expected struct ShotsFilter");
}

TEST_F(Endpoints, Versions) {
  const std::string version =
      R"({"id":12,"created_at":1,"reason":"first","files":1,"size":2,"pinned":false})";
  server.script("GET", "/api/v1/lines/test/latest", reply(200, version));
  auto latest = get_latest_version(client, 7, Channel::Test);
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->id, 12);
  EXPECT_EQ(last(), "GET /api/v1/lines/test/latest?profile=7");
  ASSERT_TRUE(get_latest_version(client, -3, Channel::Test));
  EXPECT_EQ(last(), "GET /api/v1/lines/test/latest?profile=-3");

  // Separates "no version yet" from failure. A 404 means none with or without a body, a 403 keeps
  // the server's code, a 503 without a body counts as a network error, and a 200 must hold a whole
  // version.
  struct Row {
    int status;
    const char* body;
    std::string result;
  };
  const Row rows[] = {
      {404, "", "none"},
      {404, R"({"error":"not_found"})", "none"},
      {403, R"({"error":"forbidden"})", "Http forbidden||403"},
      {503, "", "Network HTTP 503"},
      {200, "{}", "Decode missing field `id`"},
  };
  for (const auto& row : rows) {
    server.script("GET", "/api/v1/lines/live/latest", reply(row.status, row.body));
    auto r = get_latest_version(client, 1, Channel::Live);
    // Three outcomes become one word or text: a version, success without a version, or the error.
    EXPECT_EQ(r ? (*r ? "some" : "none") : describe(r.error()), row.result) << row.status;
  }

  server.script("GET", "/api/v1/lines/live/versions",
                reply(200, "{\"versions\":[" + version + "," + version + "]}"));
  // The same version appears twice in the reply and is kept twice; the list is not thinned out by
  // id.
  EXPECT_EQ(get_versions(client, 1, Channel::Live, std::nullopt)->size(), 2u);
  EXPECT_EQ(last(), "GET /api/v1/lines/live/versions?profile=1");
  // The bound joins the query only when one is given, so the first page above has no `before` at
  // all.
  ASSERT_TRUE(get_versions(client, 1, Channel::Live, 15));
  EXPECT_EQ(last(), "GET /api/v1/lines/live/versions?profile=1&before=15");

  // The two files cover both forms of an entry: one has a second digest to compare by, the other
  // has none and a modification time below zero.
  std::vector<client::Entry> files(2);
  files[0] = {client::Category::Options, "conf/clientoptions.json", 10, kSha, 100,
              std::string(64, 'c')};
  files[1] = {client::Category::Minimap, "minimap/a.png", 3, kSha, -1, std::nullopt};
  auto change = changes::read_change(P(R"({"kind":"markers"})"));
  ASSERT_TRUE(change);
  // A success without the version's id is no success: it would name a
  // version that does not exist.
  const std::pair<const char*, std::string> answers[] = {
      {"", "Decode missing field `version`"},
      {R"({"version":12,"created":true})", "12 true"},
      {R"({"version":12,"created":1})", "12 false"},
      {R"({"version":"12","created":true})", "Decode invalid type: string \"12\", expected i64"},
      {R"({"version":3.5})", "Decode invalid type: floating point `3.5`, expected i64"},
  };
  // The version must be an integer, so "12" and 3.5 are errors. `created` is read leniently: the
  // number 1 gives false and the call still succeeds.
  for (const auto& [body, result] : answers) {
    server.script("POST", "/api/v1/lines/test/versions", reply(200, body));
    auto posted = post_version(client, 4, Channel::Test, files, {*change}, "change", std::nullopt,
                               std::nullopt);
    EXPECT_EQ(posted ? std::to_string(posted->version) + (posted->created ? " true" : " false")
                     : describe(posted.error()),
              result)
        << body;
  }
  server.script("POST", "/api/v1/lines/test/versions", reply(200, R"({"version":12})"));
  // This is still the request of the loop's final round; the script set just above only readies a
  // success for the next call. An absent compare digest is written as null, -1 is sent as it is,
  // and the change keeps its JSON form.
  EXPECT_EQ(last(),
            "POST /api/v1/lines/test/versions {\"profile\":4,\"files\":["
            "{\"path\":\"conf/clientoptions.json\",\"sha256\":\"" +
                kSha +
                "\",\"size\":10,\"modified\":100,"
                "\"compare\":\"" +
                std::string(64, 'c') +
                "\"},"
                "{\"path\":\"minimap/a.png\",\"sha256\":\"" +
                kSha +
                "\",\"size\":3,\"modified\":-1,\"compare\":null}],"
                "\"changes\":[{\"kind\":\"markers\"}],\"reason\":\"change\",\"client_version\":"
                "null,\"os\":\"linux\","
                "\"restored_from\":null}");
  // A restore names the version it came from, 9, and gives a client version, so both keys now hold
  // values where the body above had null.
  ASSERT_TRUE(post_version(client, 4, Channel::Test, {}, {}, "restore", "15.1", 9));
  EXPECT_EQ(
      last(),
      R"(POST /api/v1/lines/test/versions {"profile":4,"files":[],"changes":[],"reason":"restore",)"
      R"("client_version":"15.1","os":"linux","restored_from":9})");
}

TEST_F(Endpoints, ScreenshotLists) {
  server.script("POST", "/api/v1/lines/live/shots", reply(204));
  client::Entry shot{client::Category::Screenshots, "screenshots/a.png", 5, kSha, 7, std::nullopt};
  // A shot is sent without the compare key that version files have, and its category is not sent
  // either.
  ASSERT_TRUE(post_line_shots(client, Channel::Live, {shot}, {}));
  EXPECT_EQ(
      last(),
      "POST /api/v1/lines/live/shots {\"shots\":[{\"path\":\"screenshots/a.png\",\"sha256\":\"" +
          kSha + "\",\"size\":5,\"modified\":7}],\"rejected\":{}}");
  // The counts are written in key order, so "bad_png" comes before "too_big" although it was given
  // second.
  ASSERT_TRUE(post_line_shots(client, Channel::Live, {}, {{"too_big", 2}, {"bad_png", 1}}));
  EXPECT_EQ(last(),
            R"(POST /api/v1/lines/live/shots {"shots":[],"rejected":{"bad_png":1,"too_big":2}})");

  server.script("GET", "/api/v1/lines/test/shots",
                reply(200, R"({"shots":[["screenshots/b.png","ab",1,5,null]]})"));
  // The array form is read by position, and the modification time is its fourth value: 5, not the
  // 1 before it.
  EXPECT_EQ(get_line_shots(client, Channel::Test)->at(0).modified, 5);
  server.script("GET", "/api/v1/lines/test/shots", reply(200, R"({"files":[]})"));
  EXPECT_EQ(describe(get_line_shots(client, Channel::Test).error()),
            "Decode missing field `shots`");

  // These counts do not decide whether the deletion worked, so a bad one reads as 0 instead of
  // failing the call: -1 removed and 1.5 freed both become 0, and an empty body gives two zeros.
  const std::pair<const char*, std::string> deleted[] = {
      {R"({"removed":-1,"freed":2048})", "0 2048"},
      {R"({"removed":2,"freed":1.5})", "2 0"},
      {"", "0 0"}};
  for (const auto& [body, result] : deleted) {
    server.script("POST", "/api/v1/lines/live/shots/delete", reply(200, body));
    auto r = post_shots_delete(client, Channel::Live, {"screenshots/b.png", "screenshots/a.png"});
    ASSERT_TRUE(r);
    EXPECT_EQ(std::to_string(r->removed) + " " + std::to_string(r->freed), result);
  }
  // The paths keep the order of the call, "b" before "a"; they are not sorted as the rejected
  // counts are.
  EXPECT_EQ(
      last(),
      R"(POST /api/v1/lines/live/shots/delete {"paths":["screenshots/b.png","screenshots/a.png"]})");
}

TEST_F(Endpoints, MissingBlobsInBatches) {
  using Ask = std::expected<std::vector<std::string>, ApiError> (*)(
      const ApiClient&, const std::vector<std::string>&);
  // Both functions have the same signature and must split their questions the same way, so one
  // body of checks runs over the two of them.
  const std::pair<std::string, Ask> askers[] = {
      {"/api/v1/blobs/missing", post_blobs_missing},
      {"/api/v1/market/blobs/missing", post_market_blobs_missing}};
  std::vector<std::string> digests;
  // 1201 makes two full batches of 500 and a rest of 201. Plain numbers can stand for digests
  // because this call does not check their form, and they show where a batch begins.
  for (int i = 0; i < 1201; ++i) digests.push_back(std::to_string(i));
  for (const auto& [path, ask] : askers) {
    SCOPED_TRACE(path);
    server.clear_scripts();
    server.clear_requests();
    // The replies are used up in the order they are scripted: the first two serve one request each
    // and the last one serves what follows.
    server.script("POST", path, once(reply(200, R"({"missing":["1"]})")));
    server.script("POST", path, once(reply(200, R"({"missing":[]})")));
    server.script("POST", path, reply(200, R"({"missing":["1200","1199"]})"));
    auto missing = ask(client, digests);
    ASSERT_TRUE(missing);
    // The answers are joined in batch order, and within a batch in the server's order, which is
    // why "1200" stands before "1199". The empty second answer adds nothing.
    EXPECT_EQ(*missing, (std::vector<std::string>{"1", "1200", "1199"}));
    auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    const std::size_t sizes[] = {500, 500, 201};
    for (std::size_t i = 0; i < 3; ++i) {
      auto body = P(log[i].body);
      ASSERT_EQ(body["sha256"].size(), sizes[i]);
      // A batch starts where the one before ended: the first items are 0, 500 and 1000, so no
      // digest is skipped or asked about twice.
      EXPECT_EQ(body["sha256"][0].get<std::string>(), std::to_string(i * 500));
    }

    // The second batch fails: its error is the answer and no third is sent.
    server.clear_scripts();
    server.clear_requests();
    server.script("POST", path, once(reply(200, R"({"missing":["1"]})")));
    server.script("POST", path, once(reply(500, R"({"error":"storage_unavailable"})")));
    // The "1" that the first batch reported is dropped with the failure; a caller never gets a
    // partial list that looks complete.
    EXPECT_EQ(ask(client, digests).error().code, "storage_unavailable");
    EXPECT_EQ(server.requests().size(), 2u);

    server.clear_requests();
    // With nothing to ask, the answer is an empty success and the server is not contacted.
    EXPECT_TRUE(ask(client, {})->empty());
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(Endpoints, BlobsAndDigestsInPaths) {
  const std::string content = "content \x00 bytes";
  server.script("PUT", "/api/v1/blobs/" + kSha, reply(204));
  ASSERT_TRUE(put_blob(client, kSha, content));
  ASSERT_TRUE(put_shot_blob(client, kSha, content));
  auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  // A screenshot goes to the same address as another blob, and only the query `kind=shot` tells
  // the server which it is.
  EXPECT_EQ(log[0].path, log[1].path);
  EXPECT_EQ(log[0].query, "");
  EXPECT_EQ(log[1].query, "kind=shot");
  EXPECT_EQ(log[1].body, content);
  server.script("PUT", "/api/v1/blobs/" + kSha, reply(413, R"({"error":"quota"})"));
  EXPECT_EQ(put_shot_blob(client, kSha, content).error().code, "quota");

  // A download is the content its digest names, or a failure.
  const std::string sha = client::sha256_hex(content);
  // The digest belongs to the unpacked content: the body travels gzipped, is unpacked, and only
  // then is compared with the name it was asked for by.
  server.script("GET", "/api/v1/blobs/" + sha, gzipped(reply(200, content)));
  EXPECT_EQ(*get_blob(client, sha), content);
  server.script("GET", "/api/v1/market/blobs/" + sha, reply(200, content));
  EXPECT_EQ(*get_market_blob(client, sha), content);
  server.script("GET", "/api/v1/blobs/" + kSha, reply(200, content));
  // Other content than it names is told as such, not as a lost connection.
  EXPECT_TRUE(std::holds_alternative<NotTheContent>(get_blob(client, kSha).error()));
  server.script("PUT", "/api/v1/market/blobs/" + kSha, reply(200, "anything"));
  ASSERT_TRUE(put_market_blob(client, kSha, content));
  EXPECT_EQ(last(), "PUT /api/v1/market/blobs/" + kSha + " " + content);

  // A digest from a reply or a market item cannot steer a request.
  server.clear_requests();
  // A digest becomes part of the path, so its form is checked first: 64 characters, lower-case
  // hex. The rows break that by path steps, capitals, one character too few or too many, nothing
  // at all, and characters that would start a query or an escape.
  const std::string bad[] = {
      "../../me", std::string(64, 'A'),       std::string(63, 'a'),        std::string(65, 'a'),
      "",         std::string(63, 'a') + "?", std::string(62, 'a') + "%2f"};
  for (const auto& d : bad) {
    // A download's error is one of two types, so the ApiError has to be taken out of it; an
    // upload's error is an ApiError directly.
    EXPECT_EQ(std::get<ApiError>(get_blob(client, d).error()).kind, ApiError::Kind::Decode) << d;
    EXPECT_EQ(put_blob(client, d, "x").error().kind, ApiError::Kind::Decode) << d;
    EXPECT_EQ(put_shot_blob(client, d, "x").error().kind, ApiError::Kind::Decode) << d;
    EXPECT_EQ(std::get<ApiError>(get_market_blob(client, d).error()).kind, ApiError::Kind::Decode)
        << d;
    EXPECT_EQ(put_market_blob(client, d, "x").error().kind, ApiError::Kind::Decode) << d;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Endpoints, MarketQueryEncoding) {
  // Pairs keep their given order, and those with an empty value are left out; if none remain, the
  // question mark goes too. Keys are encoded like values. A space becomes %20, not a plus, and
  // text is encoded byte by byte, so the two UTF-8 bytes C3 A9 become %C3%A9. Letters, digits and
  // !*()-._~ stay as they are, while the apostrophe becomes %27.
  const std::pair<SearchPairs, std::string> cases[] = {
      {{{"level", "100"}, {"page", "2"}, {"q", "fire & ice"}, {"sort", "popular"}, {"tag", "pvp"}},
       "market?level=100&page=2&q=fire%20%26%20ice&sort=popular&tag=pvp"},
      {{{"q", "night knight"}, {"tag", ""}, {"page", "2"}}, "market?q=night%20knight&page=2"},
      {{{"q", ""}}, "market"},
      {{}, "market"},
      {{{"q", "\xc3\xa9"}}, "market?q=%C3%A9"},
      {{{"q", "!*()-._~aZ09"}}, "market?q=!*()-._~aZ09"},
      {{{"a b", " \"#$%&'+,/:;<=>?@[\\]^`{|}\x7f"}},
       "market?a%20b=%20%22%23%24%25%26%27%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D%"
       "7F"},
  };
  for (const auto& [pairs, path] : cases) EXPECT_EQ(market_search_path(pairs), path);

  server.script("GET", "/api/v1/market", reply(200, R"({"items":[]})"));
  // The first case is sent for real to show that the transport passes on the encoded query without
  // encoding it again: %20 does not turn into %2520.
  auto found = get_market(client, cases[0].first);
  ASSERT_TRUE(found);
  EXPECT_EQ(json::write(*found), R"({"items":[]})");
  EXPECT_EQ(last(), "GET /api/v1/market?level=100&page=2&q=fire%20%26%20ice&sort=popular&tag=pvp");
}

TEST_F(Endpoints, MarketBodies) {
  const std::vector<MarketFile> files = {{"conf/clientoptions.json", kSha, 12}};
  const std::string file_json =
      R"([{"path":"conf/clientoptions.json","sha256":")" + kSha + R"(","size":12}])";
  // Keys meta holds are replaced where they stand; the others follow in order.
  EXPECT_EQ(json::write(*market_publish_body(
                P(R"({"name":"PvP","os":"windows","files":7,"level":[1,2]})"), {"hotkeys"}, files)),
            R"({"name":"PvP","os":"linux","files":)" + file_json +
                R"(,"level":[1,2],"parts":["hotkeys"],)"
                R"("client_version":null})");
  // The client version is the exception to replacing: one that meta brings is kept, and null is
  // added only when there is none.
  EXPECT_EQ(json::write(*market_publish_body(P(R"({"client_version":"15.1"})"), {}, {})),
            R"({"client_version":"15.1","parts":[],"files":[],"os":"linux"})");
  // A null meta counts as an empty object, which shows the order in which the added keys follow:
  // parts, files, client_version, os.
  EXPECT_EQ(json::write(*market_publish_body(json::Value(), {}, {})),
            R"({"parts":[],"files":[],"client_version":null,"os":"linux"})");
  // Without new content an update sends meta alone, so even its "mac" stays: the os is rewritten
  // only together with the files it describes.
  EXPECT_EQ(json::write(*market_update_body(P(R"({"name":"x","os":"mac"})"), std::nullopt)),
            R"({"name":"x","os":"mac"})");
  // With content, parts, files and os are added as in publishing, but no client_version.
  EXPECT_EQ(
      json::write(*market_update_body(P(R"({"name":"x"})"), MarketContent{{"options"}, files})),
      R"({"name":"x","parts":["options"],"files":)" + file_json + R"(,"os":"linux"})");

  server.script("POST", "/api/v1/market", reply(200, R"({"id":77})"));
  EXPECT_EQ(*post_market(client, P(R"({"name":"PvP"})"), {"hotkeys"}, files), 77);
  EXPECT_EQ(last(), R"(POST /api/v1/market {"name":"PvP","parts":["hotkeys"],"files":)" +
                        file_json + R"(,"client_version":null,"os":"linux"})");
  server.script("PUT", "/api/v1/market/-5", reply(200, R"({"ok":true})"));
  ASSERT_TRUE(put_market_item(client, -5, P(R"({"name":"n"})"), std::nullopt));
  EXPECT_EQ(last(), R"(PUT /api/v1/market/-5 {"name":"n"})");

  // A meta that cannot take the added keys is refused before anything is sent.
  server.clear_requests();
  EXPECT_EQ(post_market(client, P("[1]"), {}, {}).error().kind, ApiError::Kind::Decode);
  // The content is empty but present, so keys would have to be added, and a string has no place
  // for them.
  EXPECT_EQ(put_market_item(client, 1, P(R"("x")"), MarketContent{}).error().kind,
            ApiError::Kind::Decode);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Endpoints, MarketItems) {
  server.script("GET", "/api/v1/market/-5", reply(200, R"({"id":-5})"));
  EXPECT_EQ(json::write(*get_market_item(client, -5)), R"({"id":-5})");
  server.script("GET", "/api/v1/market/mine", reply(200, R"({"published":[],"attached":[]})"));
  EXPECT_TRUE(get_market_mine(client)->is_object());
  server.script("GET", "/api/v1/market/tags", reply(200, R"({"tags":["pvp","pve"]})"));
  EXPECT_EQ(*get_market_tags(client), (std::vector<std::string>{"pvp", "pve"}));

  server.script("POST", "/api/v1/market/3/fork", reply(200, R"({"id":4})"));
  EXPECT_EQ(*post_market_fork(client, 3), 4);
  EXPECT_EQ(last(), "POST /api/v1/market/3/fork {}");
  // The id is as necessary here as for a new profile, but the error is worded by another reader:
  // it names the null it found and the type it wanted.
  server.script("POST", "/api/v1/market/3/fork", reply(200, R"({"id":null})"));
  EXPECT_EQ(describe(post_market_fork(client, 3).error()),
            "Decode invalid type: null, expected i64");
  server.script("POST", "/api/v1/market/3/like", reply(200, R"({"likes":1})"));
  EXPECT_EQ(json::write(*post_market_like(client, 3, true)), R"({"likes":1})");
  EXPECT_EQ(last(), R"(POST /api/v1/market/3/like {"on":true})");
  server.script("POST", "/api/v1/market/3/attach", reply(204));
  // A 204 has no body, and attaching needs none, whereas the like above hands the server's JSON
  // back to its caller.
  ASSERT_TRUE(post_market_attach(client, 3, false));
  EXPECT_EQ(last(), R"(POST /api/v1/market/3/attach {"on":false})");

  server.script("POST", "/api/v1/market/blobs/missing", reply(200, R"({"missing":["b"]})"));
  EXPECT_EQ(*post_market_blobs_missing(client, {"a", "b"}), std::vector<std::string>{"b"});
  EXPECT_EQ(last(), R"(POST /api/v1/market/blobs/missing {"sha256":["a","b"]})");

  server.script("POST", "/api/v1/market/3/download",
                reply(200, R"({"name":"x","file_list":[["minimap/a.png","ab",1]]})"));
  // The result holds the reply twice over: the file list decoded for use, and the whole JSON for
  // the other fields, such as the name.
  auto download = post_market_download(client, 3);
  ASSERT_TRUE(download);
  ASSERT_EQ(download->files.size(), 1u);
  EXPECT_EQ(download->files[0].path, "minimap/a.png");
  EXPECT_EQ(download->reply["name"].get<std::string>(), "x");
  EXPECT_EQ(last(), "POST /api/v1/market/3/download {}");
  // An empty file list is a valid answer. A reply without the list, as scripted next, is read as
  // null and refused, so an item with no files cannot be confused with a broken reply.
  server.script("POST", "/api/v1/market/3/download", reply(200, R"({"file_list":[]})"));
  EXPECT_TRUE(post_market_download(client, 3)->files.empty());
  server.script("POST", "/api/v1/market/3/download", reply(200, R"({"name":"x"})"));
  EXPECT_EQ(describe(post_market_download(client, 3).error()),
            "Decode invalid type: null, expected a sequence");
}
