#include "service/sign_in.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "core/api/account.hpp"
#include "core/api/profiles.hpp"
#include "core/json/write.hpp"
#include "platform/credential_store.hpp"
#include "service/token_store.hpp"
#include "tests/service/service_fixture.hpp"

using namespace orvel;
using namespace orvel::service;
using namespace orvel::service::testing;

namespace {

class SignIn : public ServiceTest {
 protected:
  // Signs in through a fresh client of the service, as the login command does.
  std::expected<SignInReply, api::ApiError> login(Service& service, const std::string& name,
                                                  std::optional<std::string> otp = {}) {
    api::ApiClient c = make_api_client(service, std::nullopt);
    auto reply = api::post_login(c, name, "password1", otp, service.settings().device_name);
    if (!reply) return std::unexpected(reply.error());
    return finish_sign_in(service, reply->user, std::move(c));
  }
};

api::ApiError refusal(std::uint16_t status, std::string code) {
  return api::ApiError::http(std::move(code), "the server says no", status);
}

}  // namespace

TEST_F(SignIn, WithAndWithoutAOneTimeCode) {
  register_account("bob");
  // Bob turns on two-step sign-in and keeps screenshots only.
  api::ApiClient owner = api::api_client_new(server.url(), std::nullopt);
  owner.machine = "machine-bob";
  ASSERT_TRUE(api::post_login(owner, "bob", "password1", std::nullopt, "pc"));
  auto setup = api::post_2fa_setup(owner);
  ASSERT_TRUE(setup);
  ASSERT_TRUE(api::post_2fa_enable(owner, server.totp_now(setup->secret)));
  ASSERT_TRUE(api::put_choice(owner, {changes::Part::Screenshots}));
  register_account("carl");

  auto service = start();
  auto first = login(*service, "carl");
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->user, "carl");
  EXPECT_TRUE(service->status().signed_in);

  auto missing = login(*service, "BOB");
  ASSERT_FALSE(missing);
  EXPECT_EQ(api_error_to_ui(missing.error()).code, "otp_required");
  EXPECT_EQ(service->status().user, "carl");  // a refused sign-in changes nothing

  sink->clear();
  // A code is good once: the server refuses one of a step already used.
  server.set_clock(std::time(nullptr) + 30);
  auto reply = login(*service, "BOB", server.totp_now(setup->secret));
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(json::write(sign_in_reply_to_value(*reply)), R"({"user":"bob","needs_profile":false})");
  Status now = service->status();
  EXPECT_TRUE(now.signed_in);
  EXPECT_EQ(now.user, "bob");
  // The sign-in, then the first profile that the profile resolution made.
  EXPECT_EQ(sink->count(), 2u);
  EXPECT_TRUE(now.profile);
  EXPECT_EQ(service->chosen_parts(), (changes::PartSet{changes::Part::Screenshots}));
  EXPECT_EQ(load_settings(data.dir()).user, "bob");
  auto api = *api_client_of(*service);
  EXPECT_EQ(load_token(data.dir(), "bob", false), api->token);
  auto me = api::get_me(*api);
  ASSERT_TRUE(me) << me.error().text();
  EXPECT_EQ(me->user, "bob");
}

TEST_F(SignIn, SignOutForgetsTheAccount) {
  register_account("ana");
  auto service = start();
  ASSERT_TRUE(login(*service, "ana"));
  service->edit_settings([](Settings& s) { s.profile = 3; });
  service->publish([](ServiceState& st) {
    st.profile = ProfileRef{3, "Casa"};
    st.installs[0].last = engine::Outcome::adopted(9);
    st.installs[0].needs_choice = engine::Outcome::needs_choice(9, 1, "pc");
    st.installs[0].error = UiError{"network", "x"};
    st.installs[0].shots = engine::ShotsSummary{};
  });
  sink->clear();
  sign_out(*service);
  auto seen = sink->seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].profile);
  EXPECT_TRUE(seen[0].signed_in);
  Status now = seen[1];
  EXPECT_FALSE(now.signed_in || now.signed_out || now.needs_profile);
  EXPECT_FALSE(now.user || now.profile);
  ASSERT_EQ(now.installs.size(), 1u);  // still listed, without results
  EXPECT_FALSE(now.installs[0].last || now.installs[0].needs_choice || now.installs[0].error ||
               now.installs[0].shots);
  EXPECT_FALSE(std::filesystem::exists(data.dir() / "token"));
  Settings saved = load_settings(data.dir());
  EXPECT_FALSE(saved.user || saved.profile);
  EXPECT_EQ(saved.device_name, service->settings().device_name);
  EXPECT_FALSE(api_client_of(*service));

  sink->clear();
  sign_out(*service);  // already signed out: still saves and publishes twice
  EXPECT_EQ(sink->count(), 2u);
}

TEST_F(SignIn, OnlyTheCurrentClientsRefusalSignsOut) {
  register_account("ana");
  auto service = start();
  ASSERT_TRUE(login(*service, "ana"));
  SharedClient before = *api_client_of(*service);
  ASSERT_TRUE(login(*service, "ana"));  // a new session replaces it
  SharedClient current = *api_client_of(*service);

  // A late refusal of the earlier session's request.
  EXPECT_EQ(check_401(*service, before, refusal(401, "unauthorized")),
            (UiError{"unauthorized", "the server says no"}));
  EXPECT_TRUE(service->status().signed_in);
  EXPECT_TRUE(load_token(data.dir(), "ana", false));

  // Neither another code with 401 nor the code with another status.
  EXPECT_EQ(check_401(*service, current, refusal(401, "bad_otp")).code, "bad_otp");
  EXPECT_EQ(check_401(*service, current, refusal(403, "unauthorized")).code, "unauthorized");
  EXPECT_TRUE(service->status().signed_in);

  sink->clear();
  EXPECT_EQ(check_401(*service, current, refusal(401, "unauthorized")).code, "unauthorized");
  // No published status shows the computer signed out without the mark: the
  // page draws its sign-in box from the first signed-out status it hears.
  for (const Status& st : sink->seen()) EXPECT_EQ(st.signed_in, !st.signed_out);
  EXPECT_FALSE(sink->seen().empty());
  Status now = service->status();
  EXPECT_FALSE(now.signed_in);
  EXPECT_TRUE(now.signed_out);
  EXPECT_FALSE(load_token(data.dir(), "ana", false));

  ASSERT_TRUE(login(*service, "ana"));  // the next sign-in clears the mark
  EXPECT_FALSE(service->status().signed_out);
}

TEST_F(SignIn, AnEmptyTokenIsNotStored) {
  auto service = start();
  save_token(data.dir(), "ana", "ovb_old", false);
  api::ApiClient c = make_api_client(*service, std::string());
  finish_sign_in(*service, "ana", std::move(c));
  EXPECT_TRUE(service->status().signed_in);  // holds until the program ends
  EXPECT_FALSE(std::filesystem::exists(data.dir() / "token"));
  sink->clear();
  auto again = start();
  EXPECT_FALSE(again->status().signed_in);
}

// Under with_secret_service.sh: the token in the Secret Service carries the
// sign-in across a restart, and a second account's sign-in takes the first
// account's token off this computer.
TEST_F(SignIn, SecretServiceKeepsTheSessionAndForgetsThePreviousUser) {
  if (secret_service_state() != "unlocked") GTEST_SKIP() << "needs an unlocked Secret Service";
  register_account("ana");
  register_account("bob");
  {
    auto service = start(true);
    ASSERT_TRUE(login(*service, "ANA"));
  }
  EXPECT_FALSE(std::filesystem::exists(data.dir() / "token"));
  ASSERT_TRUE(platform::credential_read({"orvelbackup", "ana"}));
  auto service = start(true);
  ASSERT_TRUE(service->status().signed_in);
  auto me = api::get_me(**api_client_of(*service));
  ASSERT_TRUE(me) << me.error().text();
  EXPECT_EQ(me->user, "ana");

  ASSERT_TRUE(login(*service, "bob"));
  EXPECT_FALSE(platform::credential_read({"orvelbackup", "ana"}));
  EXPECT_TRUE(platform::credential_read({"orvelbackup", "bob"}));
  sign_out(*service);
  EXPECT_FALSE(platform::credential_read({"orvelbackup", "bob"}));
}

// The same refusals by the two rules: a page command's call needs the 401,
// the work line's goes by the code alone; both leave a replaced session alone.
TEST_F(SignIn, ThePageRuleNeedsThe401TheLineRuleTheCodeAlone) {
  register_account("ana");
  auto service = start();
  ASSERT_TRUE(login(*service, "ana"));
  SharedClient before = *api_client_of(*service);
  ASSERT_TRUE(login(*service, "ana"));
  SharedClient current = *api_client_of(*service);

  const engine::EngineError stale = refusal(401, "unauthorized");
  EXPECT_EQ(check_line_error(*service, before, stale),
            (UiError{"unauthorized", "the server says no"}));
  EXPECT_EQ(check_401(*service, current, refusal(403, "unauthorized")).code, "unauthorized");
  const engine::EngineError other = refusal(401, "bad_otp");
  EXPECT_EQ(check_line_error(*service, current, other).code, "bad_otp");
  EXPECT_TRUE(service->status().signed_in);

  const engine::EngineError forbidden = refusal(403, "unauthorized");
  EXPECT_EQ(check_line_error(*service, current, forbidden),
            (UiError{"unauthorized", "the server says no"}));
  EXPECT_FALSE(service->status().signed_in);
  EXPECT_TRUE(service->status().signed_out);
  EXPECT_FALSE(load_token(data.dir(), "ana", false));
}
