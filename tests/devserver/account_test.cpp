// Accounts, tokens, devices, two-step sign-in and password reset.
#include <gtest/gtest.h>

#include "devserver/secrets.hpp"
#include "devserver/totp.hpp"
#include "http_helpers.hpp"

namespace orvel::devserver {
namespace {

using testing::Api;

// Gives each test its own started server and a client made on demand. The server is declared
// before the client, so the client is destroyed first, while the server object still exists.
class AccountTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test talks to a server that
  // did not start.
  void SetUp() override { ASSERT_TRUE(server.start()); }
  Server server;
  Api& http() {
    // The client is built on first use, after SetUp, so the port is read from a server that has
    // already started. Later calls share that one client.
    if (!client) client = std::make_unique<Api>(server.port());
    return *client;
  }
  // A six-digit code that is not the one valid now.
  static std::string wrong_code(const std::string& right) {
    // Only the first digit changes, and 9 wraps to 0, so the result keeps its length and stays
    // numeric: 287082 becomes 387082 and 981804 becomes 081804. The argument must not be empty.
    std::string w = right;
    w[0] = w[0] == '9' ? '0' : static_cast<char>(w[0] + 1);
    return w;
  }
  // Builds a sign-in body. The default code is JSON null, meaning none was given. The default
  // machine is the one register_user also uses, so a plain sign-in after registering counts as the
  // same device and replaces the token that registration returned.
  json::Value login(const std::string& who, const std::string& password, json::Value otp = nullptr,
                    const std::string& machine = "m-1") {
    return {{"login", who},        {"password", password}, {"otp", std::move(otp)},
            {"device_name", "pc"}, {"os", "linux"},        {"machine", machine}};
  }
  std::unique_ptr<Api> client;
};

TEST(Totp, MatchesTheReferenceVectors) {
  // The SHA-1 vectors of the one-time-password standard, cut to 6 digits.
  std::string secret = base32_encode("12345678901234567890");
  EXPECT_EQ(totp_code(secret, 59), "287082");
  EXPECT_EQ(totp_code(secret, 1111111109), "081804");
  // This time is past the 32-bit range, so the seconds have to be carried in a wider type all the
  // way to the step count.
  EXPECT_EQ(totp_code(secret, 20000000000), "353130");
  // With 30-second steps, second 59 lies in step 1 and second 89 in step 2, which is still
  // accepted. Second 149 lies in step 4, three steps late, and is refused.
  EXPECT_TRUE(totp_accepts(secret, "287082", 59 + 30));  // one step late
  EXPECT_FALSE(totp_accepts(secret, "287082", 59 + 90));
}

TEST(Secrets, PasswordsKeepTheirStoredForm) {
  // PBKDF2-HMAC-SHA256 of "passwd" with salt "salt", one round (the
  // standard's vector): a stored hash from any earlier build still checks.
  const std::string vector =
      "pbkdf2$1$73616c74$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc";
  // The stored form holds the scheme, the round count, the salt and the digest, split by dollar
  // signs, with the last two in hex. Changing that layout or the derivation would lock out
  // accounts whose hashes are already stored.
  EXPECT_TRUE(check_password("passwd", vector));
  EXPECT_FALSE(check_password("passwd!", vector));
  const std::string stored = hash_password("password-1");
  EXPECT_TRUE(check_password("password-1", stored));
  EXPECT_FALSE(check_password("password-2", stored));
  // A count of none is refused, not handed to the key derivation.
  EXPECT_FALSE(check_password("passwd", "pbkdf2$0$73616c74$00"));
  // An empty count must be refused just as zero is, rather than being read as some default.
  EXPECT_FALSE(check_password("passwd", "pbkdf2$$73616c74$00"));
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  // A matching prefix is not enough: secrets of different length are unequal.
  EXPECT_FALSE(same_secret("abc", "ab"));
  EXPECT_EQ(random_bytes(24).size(), 24u);
  EXPECT_NE(random_hex(16), random_hex(16));
}

TEST_F(AccountTest, RegistersAndSignsInByNameOrEmail) {
  std::string token = http().register_user("Alice");
  ASSERT_FALSE(token.empty());
  auto me = http().call("GET", "me", nullptr, token);
  ASSERT_EQ(me.status, 200);
  std::vector<std::string> keys;
  for (const auto& [k, v] : me.body.items()) keys.push_back(k);
  // Comparing whole vectors fixes the order of the members as well as their names, so moving or
  // adding one in the reply fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"user", "email", "totp", "recovery_left", "used",
                                            "quota", "shots", "choice", "profile"}));
  EXPECT_EQ(me.body["user"], "Alice");
  EXPECT_EQ(json::write(me.body["choice"]), R"(["hotkeys","options","characters","minimap"])");

  for (const char* who : {"alice", "ALICE@example.com"}) {
    auto r = http().call("POST", "login", login(who, "password-1"));
    EXPECT_EQ(r.status, 200) << who;
    EXPECT_EQ(r.body["user"], "Alice");
  }
  // A wrong password and an unknown name give the same error, so the error code does not tell
  // whether an account exists.
  EXPECT_EQ(http().call("POST", "login", login("alice", "wrong-pass")).error(), "invalid");
  EXPECT_EQ(http().call("POST", "login", login("nobody", "password-1")).error(), "invalid");
}

TEST_F(AccountTest, RegistrationRefusals) {
  // The name_taken and email_taken rows below need this account. They spell its name and address
  // in other letter case, so the uniqueness rule has to ignore case too.
  ASSERT_FALSE(http().register_user("taken").empty());
  struct Case {
    std::string name, email, password, invite, code;
  } cases[] = {
      {"ab", "a@b.co", "password-1", "", "bad_name"},
      {"has space", "a@b.co", "password-1", "", "bad_name"},
      {"okname", "no-at-sign", "password-1", "", "bad_email"},
      {"okname", "a@b.co", "short", "", "bad_password"},
      {"TAKEN", "x@b.co", "password-1", "", "name_taken"},
      {"other", "Taken@Example.com", "password-1", "", "email_taken"},
      {"other", "x@b.co", "password-1", "nosuchcode", "bad_invite"},
  };
  for (const auto& c : cases) {
    // An empty invite in the table is sent as JSON null, meaning no invite; only the last row
    // sends a code.
    json::Value body = {{"name", c.name},
                        {"email", c.email},
                        {"password", c.password},
                        {"device_name", "pc"},
                        {"os", "linux"},
                        {"machine", nullptr},
                        {"invite", c.invite.empty() ? json::Value() : json::Value(c.invite)}};
    auto r = http().call("POST", "register", body);
    EXPECT_EQ(r.error(), c.code) << c.name << " " << c.email;
    EXPECT_GE(r.status, 400);
    EXPECT_TRUE(r.body.contains("detail"));
  }
}

TEST_F(AccountTest, BadTokensAreUnauthorized) {
  for (const char* header : {"", "Bearer ", "Bearer nope", "Basic abc"}) {
    httplib::Headers h;
    // The empty entry stands for a request with no Authorization header at all. The token passed
    // to call is empty as well, so the client adds no header of its own and the one under test is
    // the only one sent.
    if (*header) h.emplace("Authorization", header);
    auto r = http().call("GET", "me", nullptr, "", h);
    EXPECT_EQ(r.status, 401) << header;
    EXPECT_EQ(r.error(), "unauthorized");
  }
}

TEST_F(AccountTest, DevicesAreUpsertedByMachineAndRevocable) {
  std::string first = http().register_user("bob", "m-1");
  // Signing in again from the same machine replaces that device's token.
  auto again = http().call("POST", "login", login("bob", "password-1", nullptr, "m-1"));
  std::string same = again.body["token"].get<std::string>();
  // The token from registration dies as soon as the same machine signs in again, so a machine
  // holds one token at a time.
  EXPECT_EQ(http().call("GET", "me", nullptr, first).status, 401);
  auto other = http().call("POST", "login", login("bob", "password-1", nullptr, "m-2"));
  std::string second = other.body["token"].get<std::string>();

  auto devices = http().call("GET", "devices", nullptr, same);
  // Three sign-ins, counting the registration, leave two devices, because m-1 was updated in
  // place. The current flag follows the token that asks, here the one for m-1.
  ASSERT_EQ(devices.body["devices"].size(), 2u);
  EXPECT_EQ(devices.body["devices"][0]["current"], true);
  EXPECT_EQ(devices.body["devices"][1]["current"], false);
  EXPECT_EQ(devices.body["devices"][0]["os"], "linux");

  EXPECT_EQ(http().call("POST", "devices/-7/revoke", nullptr, same).error(), "not_found");
  auto id = devices.body["devices"][1]["id"].get<std::int64_t>();
  EXPECT_EQ(http().call("POST", "devices/" + std::to_string(id) + "/revoke", nullptr, same).status,
            200);
  // Revoking a device ends its token at once, while the token that asked keeps working until its
  // own logout below.
  EXPECT_EQ(http().call("GET", "me", nullptr, second).error(), "unauthorized");
  EXPECT_EQ(http().call("POST", "logout", nullptr, same).status, 200);
  EXPECT_EQ(http().call("GET", "me", nullptr, same).status, 401);
}

TEST_F(AccountTest, TwoStepSignInWithCodesAndRecoveryCodes) {
  std::string token = http().register_user("carol");
  // The clock is set before any code is made, so the codes in this test come from the server's
  // time and not from the machine's.
  server.set_clock(1'700'000'000);
  auto setup = http().call("POST", "account/2fa/setup", nullptr, token);
  ASSERT_EQ(setup.status, 200);
  std::string secret = setup.body["secret"].get<std::string>();
  EXPECT_EQ(server.totp_secret("carol"), secret);
  EXPECT_NE(setup.body["uri"].get<std::string>().find("secret=" + secret), std::string::npos);
  // A wrong code leaves two-step sign-in off but keeps the pending secret: the next call enables
  // it with a code from that same secret.
  EXPECT_EQ(http()
                .call("POST", "account/2fa/enable", {{"code", wrong_code(server.totp_now(secret))}},
                      token)
                .error(),
            "bad_otp");
  auto enabled =
      http().call("POST", "account/2fa/enable", {{"code", totp_code(secret, server.now())}}, token);
  ASSERT_EQ(enabled.status, 200);
  ASSERT_EQ(enabled.body["recovery_codes"].size(), 10u);
  EXPECT_EQ(http().call("POST", "account/2fa/setup", nullptr, token).error(), "totp_already_on");

  // A null code and an empty one both count as missing and ask for a code, while a wrong one is
  // refused as bad_otp. A client can thus tell when to show the code field.
  EXPECT_EQ(http().call("POST", "login", login("carol", "password-1")).error(), "otp_required");
  EXPECT_EQ(http().call("POST", "login", login("carol", "password-1", "")).error(), "otp_required");
  EXPECT_EQ(
      http()
          .call("POST", "login", login("carol", "password-1", wrong_code(server.totp_now(secret))))
          .error(),
      "bad_otp");
  // The code that enabled it is used up within its window.
  EXPECT_EQ(
      http().call("POST", "login", login("carol", "password-1", server.totp_now(secret))).error(),
      "bad_otp");
  // An hour is 120 steps of 30 seconds, far from the used code. The new code works once, and its
  // repeat right after is refused.
  server.set_clock(1'700'000'000 + 3600);
  EXPECT_EQ(
      http().call("POST", "login", login("carol", "password-1", server.totp_now(secret))).status,
      200);
  EXPECT_EQ(
      http().call("POST", "login", login("carol", "password-1", server.totp_now(secret))).error(),
      "bad_otp");
  // A recovery code travels in the same field as a timed code and also works once. One of the ten
  // is spent here and the refused repeat costs nothing, so nine remain.
  std::string recovery = enabled.body["recovery_codes"][0].get<std::string>();
  auto by_recovery = http().call("POST", "login", login("carol", "password-1", recovery));
  EXPECT_EQ(by_recovery.status, 200);
  EXPECT_EQ(http().call("POST", "login", login("carol", "password-1", recovery)).error(),
            "bad_otp");
  auto me = http().call("GET", "me", nullptr, by_recovery.body["token"].get<std::string>());
  EXPECT_EQ(me.body["totp"], true);
  EXPECT_EQ(me.body["recovery_left"], 9);
}

TEST_F(AccountTest, PasswordResetByMailedCodeSignsOutEverywhere) {
  std::string token = http().register_user("dave");
  // Asking for an unknown login succeeds just as for a real one, so the status does not reveal
  // which accounts exist.
  EXPECT_EQ(http().call("POST", "password/forgot", {{"login", "nobody"}, {"lang", "en"}}).status,
            200);
  EXPECT_EQ(http().call("POST", "password/forgot", {{"login", "dave"}, {"lang", "pt"}}).status,
            200);
  auto code = server.mail_code("dave@example.com");
  ASSERT_TRUE(code);
  // Picks a code sure to differ from the mailed one, even if that happens to be all zeros.
  std::string wrong = *code == "000000" ? "111111" : "000000";
  json::Value reset = {{"login", "dave"}, {"code", wrong}, {"password", "new-password"}};
  // Neither a wrong code nor a password that is too short uses up the mailed code: the same code
  // still works on the third attempt and is spent only by that success.
  EXPECT_EQ(http().call("POST", "password/reset", reset).error(), "bad_code");
  reset["code"] = *code;
  reset["password"] = "short";
  EXPECT_EQ(http().call("POST", "password/reset", reset).error(), "bad_password");
  reset["password"] = "new-password";
  EXPECT_EQ(http().call("POST", "password/reset", reset).status, 200);
  EXPECT_EQ(http().call("POST", "password/reset", reset).error(), "bad_code");  // used up
  EXPECT_EQ(http().call("GET", "me", nullptr, token).status, 401);
  EXPECT_EQ(http().call("POST", "login", login("dave", "new-password")).status, 200);
}

TEST_F(AccountTest, PasswordAndEmailChanges) {
  std::string token = http().register_user("erin");
  // Frank exists so that his address is taken when Erin asks for it; he gets a machine of his own.
  http().register_user("frank", "m-9");
  EXPECT_EQ(
      http()
          .call("POST", "account/password", {{"old", "wrong-one"}, {"new", "password-2"}}, token)
          .error(),
      "invalid");
  EXPECT_EQ(http()
                .call("POST", "account/password", {{"old", "password-1"}, {"new", "short"}}, token)
                .error(),
            "bad_password");
  // Erin's token survives her own password change, since the email calls below still use it. They
  // also need the new password, not only the token.
  EXPECT_EQ(
      http()
          .call("POST", "account/password", {{"old", "password-1"}, {"new", "password-2"}}, token)
          .status,
      200);
  EXPECT_EQ(http()
                .call("POST", "account/email",
                      {{"password", "password-2"}, {"email", "frank@example.com"}}, token)
                .error(),
            "email_taken");
  EXPECT_EQ(http()
                .call("POST", "account/email",
                      {{"password", "password-2"}, {"email", "erin@new.org"}}, token)
                .status,
            200);
  EXPECT_EQ(http().call("POST", "login", login("erin@new.org", "password-2")).status, 200);
}

TEST_F(AccountTest, RepeatedFailuresAreRateLimited) {
  http().register_user("gina");
  // Ten failures in a row are still answered as plain wrong passwords. The next attempt is refused
  // even with the right password, so the limit holds whatever the password is.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(http().call("POST", "login", login("gina", "wrong-pass")).error(), "invalid");
  EXPECT_EQ(http().call("POST", "login", login("gina", "password-1")).error(), "rate_limited");
  // Moving the server's clock 960 seconds ahead lifts the refusal without a real wait.
  server.set_clock(server.now() + 16 * 60);
  EXPECT_EQ(http().call("POST", "login", login("gina", "password-1")).status, 200);
}

}  // namespace
}  // namespace orvel::devserver
