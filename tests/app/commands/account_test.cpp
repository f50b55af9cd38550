// The account families end to end against the devserver, through the entry
// point: sign-in with and without a one-time code, devices, two-step
// sign-in, character verification, nicknames and password reset.
#include "core/api/account.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/json/write.hpp"
#include "devserver/totp.hpp"
#include "tests/app/commands/commands_fixture.hpp"

namespace orvel::commands::testing {
namespace {

// Unix seconds. The character test expects this same number as a literal in its verified_at, so
// the two change together.
constexpr std::int64_t kNow = 1'750'000'000;

// The authenticator's code, as the devserver (checked against RFC 6238's
// vectors) computes it.
std::string totp(const std::string& base32, std::int64_t unix_seconds) {
  return devserver::totp_code(base32, unix_seconds);
}

// Takes the first logged request for the path, so a test that sent to the same path before must
// clear the log to see a later body. A missing request marks the test failed but does not stop it.
json::Value sent_body(const devserver::Server& server, std::string_view path) {
  for (const auto& r : server.requests())
    if (r.path == path) return *json::parse(r.body);
  ADD_FAILURE() << "nothing sent to " << path;
  return {};
}

using AccountTest = CommandsTest;

// One account carried through a chain of steps, each resting on the state the last one left: the
// secret from the setup makes every later code, and the clock moves forward before each new one.
TEST_F(AccountTest, SignInDevicesAndTwoStepSignIn) {
  server.set_clock(kNow);
  sign_in("anna");
  EXPECT_EQ(call("logout").json, "null");
  EXPECT_FALSE(signed_in());
  auto in = call("login", R"({"login":"ANNA@example.com","password":"password1"})");
  ASSERT_TRUE(in.ok) << in.json;
  EXPECT_EQ(value(in).at("user"), "anna");  // the server's name, not the typed login

  auto me = value(call("me"));
  EXPECT_EQ(me.at("user"), "anna");
  EXPECT_EQ(me.at("totp"), false);

  // A second computer signs in; this one revokes it.
  api::ApiClient other = api::api_client_new(server.url(), std::nullopt);
  // The second client talks to the server directly, past the commands, so its session is separate
  // from the one under test.
  other.machine = "other-machine";
  ASSERT_TRUE(api::post_login(other, "anna", "password1", std::nullopt, "laptop"));
  auto devices = value(call("devices"));
  ASSERT_TRUE(devices.is_array());
  ASSERT_EQ(devices.size(), 2u);
  // Zero stands for "not found"; the assertion after the loop stops the test before it could
  // revoke a device that does not exist.
  std::int64_t other_id = 0;
  for (const auto& d : devices)
    if (!d.at("current").get<bool>()) other_id = d.at("id").get<std::int64_t>();
  ASSERT_NE(other_id, 0);
  EXPECT_EQ(call("revoke_device", R"({"id":)" + std::to_string(other_id) + "}").json, "null");
  EXPECT_EQ(value(call("devices")).size(), 1u);
  // The revoked session must be dead on the server, not merely gone from the list.
  EXPECT_FALSE(api::get_me(other));

  // Two-step sign-in on, with a code computed here from the server's secret.
  auto setup = call("totp_setup");
  ASSERT_TRUE(setup.ok) << setup.json;
  auto s = value(setup);
  // Checks that the secret is the first key of the answer, so the order of the keys matters here
  // and not just their presence.
  EXPECT_EQ(s.begin().key(), "secret");
  const std::string secret = s.at("secret");
  EXPECT_EQ(secret, server.totp_secret("anna").value_or(""));
  EXPECT_NE(s.at("uri").get<std::string>().find("otpauth://"), std::string::npos);
  EXPECT_TRUE(s.at("qr_svg").get<std::string>().starts_with("<?xml"));
  // The raw string holds a backslash and an n, which JSON reads as a line break. The code is thus
  // typed with blanks around it, and the body checked below shows it is sent without them.
  auto codes = call("totp_enable", R"({"code":"  )" + totp(secret, kNow) + R"(\n"})");
  ASSERT_TRUE(codes.ok) << codes.json;
  EXPECT_FALSE(value(codes).empty());
  EXPECT_EQ(sent_body(server, "/api/v1/account/2fa/enable").at("code"), totp(secret, kNow));
  EXPECT_EQ(value(call("me")).at("totp"), true);

  call("logout");
  auto refused = call("login", R"({"login":"anna","password":"password1"})");
  EXPECT_EQ(value(refused).at("code"), "otp_required");
  EXPECT_FALSE(signed_in());
  // A code is good once: the server refuses one of a step already used.
  server.set_clock(kNow + 30);
  auto with_code = call("login", R"({"login":"anna","password":"password1","otp":")" +
                                     totp(secret, kNow + 30) + "\"}");
  ASSERT_TRUE(with_code.ok) << with_code.json;
  EXPECT_TRUE(signed_in());

  server.clear_requests();
  server.set_clock(kNow + 60);
  // The login used the code for kNow + 30, so this one comes from 30 seconds later. The whole body
  // is compared below, which also fixes the key order and the trimmed code.
  auto off = call("totp_disable",
                  R"({"password":"password1","code":" )" + totp(secret, kNow + 60) + R"( "})");
  EXPECT_EQ(off.json, "null");
  EXPECT_EQ(json::write(sent_body(server, "/api/v1/account/2fa/disable")),
            R"({"password":"password1","code":")" + totp(secret, kNow + 60) + "\"}");
  EXPECT_EQ(value(call("me")).at("totp"), false);
}

TEST_F(AccountTest, CharactersAreVerifiedThroughTheServersHook) {
  server.set_clock(kNow);
  sign_in("carl");
  auto asked = value(call("verify_character", R"({"name":"Sir Knight"})"));
  EXPECT_EQ(asked.at("verified"), false);
  EXPECT_TRUE(asked.at("code").is_string());
  EXPECT_TRUE(asked.at("error").is_null());
  // A check made too soon is a normal answer with "not_yet" in its error field, not a failed
  // command.
  auto early = value(call("check_character", R"({"name":"Sir Knight"})"));
  EXPECT_EQ(early.at("verified"), false);
  EXPECT_EQ(early.at("error"), "not_yet");
  // Plays the outside proof: from here the server counts the code as found, and the same check
  // that just said "not_yet" succeeds.
  ASSERT_TRUE(server.mark_character_code("carl", "Sir Knight"));
  auto proven = call("check_character", R"({"name":"Sir Knight"})");
  EXPECT_EQ(
      proven.json,
      R"({"name":"Sir Knight","verified":true,"code":null,"expires_at":null,"error":null,"retry_after":null})");
  EXPECT_EQ(call("characters").json,
            R"({"characters":[{"name":"Sir Knight","verified_at":1750000000}],"waiting":[]})");
  // The name goes as received, spaces and all.
  server.clear_requests();
  call("verify_character", R"({"name":"  Other One "})");
  // Without clearing the log, sent_body would return the earlier request for Sir Knight.
  EXPECT_EQ(sent_body(server, "/api/v1/characters/verify").at("name"), "  Other One ");

  EXPECT_EQ(call("remove_character", R"({"name":"Sir Knight"})").json, "true");
  struct Case {
    std::string body, answer;
  };
  // Just the JSON boolean true counts as removed. The text "true", a missing field and an empty
  // body all answer false rather than an error.
  for (const Case& c : {Case{R"({"ok":false})", "false"}, Case{R"({"ok":"true"})", "false"},
                        Case{"{}", "false"}, Case{"", "false"}, Case{R"({"ok":true})", "true"}}) {
    server.script("POST", "/api/v1/characters/remove", scripted(200, c.body));
    EXPECT_EQ(call("remove_character", R"({"name":"x"})").json, c.answer) << c.body;
  }
}

TEST_F(AccountTest, LocalCharactersCarryTheAccountsNicknames) {
  // "010" and "10" are the same number but different folders, and must stay two characters with
  // separate nicknames.
  for (const char* folder : {"9", "10", "100", "010"})
    client.write(std::string("characterdata/") + folder + "/a.json", "{}");
  // Neither of these two may be listed: "abc" is not a number, and "12" has no file directly
  // inside it, just a subfolder.
  client.write("characterdata/abc/a.json", "{}");
  client.write("characterdata/12/sub/x.json", "{}");
  sign_in("nina");
  EXPECT_EQ(call("set_nickname", R"({"id":"10","name":"Tank"})").json, "null");
  EXPECT_EQ(call("set_nickname", R"({"id":"9","name":""})").json, "null");
  // Two nicknames were sent to this path; the first match is the one for "10".
  EXPECT_EQ(json::write(sent_body(server, "/api/v1/nicknames")),
            R"({"character":"10","name":"Tank"})");
  // The server may keep an empty nickname: it is answered as a text.
  server.script("GET", "/api/v1/nicknames",
                scripted(200, R"({"nicknames":{"10":"Tank","9":"","77":"Gone"}})"));
  // Sorted as text, so "100" comes before "9". A character without a nickname gets null, while an
  // empty one stays "". The nickname for "77" has no folder here and is left out.
  EXPECT_EQ(call("local_characters").json, R"([{"channel":"live","id":"010","nickname":null},)"
                                           R"({"channel":"live","id":"10","nickname":"Tank"},)"
                                           R"({"channel":"live","id":"100","nickname":null},)"
                                           R"({"channel":"live","id":"9","nickname":""}])");
  // The nicknames come first: their failure is the answer.
  server.clear_scripts();
  server.script("GET", "/api/v1/nicknames", scripted(503, ""));
  EXPECT_EQ(value(call("local_characters")).at("code"), "network");
}

TEST_F(AccountTest, ScreenshotNamesNeedNoSignInAndKeepByteOrder) {
  // Two names survive. The first two files share Knight Alpha, listed once, and the third gives
  // knight. The others fail on an extra underscore, month 13, hour 24, the jpg ending and a letter
  // outside ASCII. Capital K sorts before small k in byte order.
  for (const char* name :
       {"2024-03-05_143015123_Knight Alpha_Kill.png",
        "2024-03-06_101010000_Knight Alpha_LevelUp.png", "2024-03-05_143015123_knight_Kill.png",
        "2024-03-05_143015123_Knight_Level_Up.png", "2024-13-05_143015123_Month_Kill.png",
        "2024-03-05_243015123_Hour_Kill.png", "2024-03-05_143015123_Knight_Kill.jpg",
        "2024-03-05_143015123_Ångel_Kill.png"})
    client.write(std::string("screenshots/") + name, "x");
  EXPECT_EQ(call("screenshot_names").json, R"(["Knight Alpha","knight"])");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AccountTest, PasswordResetSignsOutEverywhere) {
  sign_in("rita");
  server.clear_requests();
  // The login is trimmed, while the empty language is passed on as it is.
  EXPECT_EQ(call("forgot_password", R"({"login":" rita ","lang":""})").json, "null");
  EXPECT_EQ(json::write(sent_body(server, "/api/v1/password/forgot")),
            R"({"login":"rita","lang":""})");
  auto code = server.mail_code("rita");
  ASSERT_TRUE(code);
  // The blanks around the code are harmless, but those around the password belong to it: the last
  // login of this test succeeds with them included.
  EXPECT_EQ(call("reset_password",
                 R"({"login":"rita","code":" )" + *code + R"( ","password":" new password "})")
                .json,
            "null");
  EXPECT_TRUE(signed_in());  // a reset signs nobody in or out here by itself
  // The reset ended the session on the server, and this call is the first to find out. Its
  // "unauthorized" answer is what drops the local sign-in and sets signed_out in the status.
  auto me = value(call("me"));
  EXPECT_EQ(me.at("code"), "unauthorized");
  EXPECT_FALSE(signed_in());
  EXPECT_TRUE(svc->status().signed_out);
  EXPECT_FALSE(call("login", R"({"login":"rita","password":"password1"})").ok);
  EXPECT_TRUE(call("login", R"({"login":"rita","password":" new password "})").ok);
}

TEST_F(AccountTest, PasswordAndEmailChangesAndLogoutWithoutAServer) {
  sign_in("emil");
  // The email is trimmed before it is sent; the new password further down keeps its blanks.
  EXPECT_EQ(call("change_email", R"({"password":"password1","email":"  new@example.com "})").json,
            "null");
  EXPECT_EQ(sent_body(server, "/api/v1/account/email").at("email"), "new@example.com");
  EXPECT_EQ(call("change_password", R"({"old":"password1","new":" password2 "})").json, "null");
  EXPECT_EQ(json::write(sent_body(server, "/api/v1/account/password")),
            R"({"old":"password1","new":" password2 "})");
  // Changing the password leaves this computer's own session in place.
  EXPECT_TRUE(signed_in());
  // With the server gone, logout must still succeed and forget the user locally. A second logout,
  // with nobody signed in, answers the same.
  server.stop();
  EXPECT_EQ(call("logout").json, "null");
  EXPECT_FALSE(signed_in());
  EXPECT_FALSE(svc->settings().user);
  EXPECT_EQ(call("logout").json, "null");
}

}  // namespace
}  // namespace orvel::commands::testing
