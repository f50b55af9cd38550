// The work-line requests' bodies, run on the test's thread against the
// devserver.
#include "service/line_requests.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/api/profiles.hpp"
#include "core/api/version.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/undo_entries.hpp"
#include "core/json/write.hpp"
#include "service/sign_in.hpp"
#include "service/sync_cycle.hpp"
#include "tests/service/service_fixture.hpp"

using namespace orvel;
using namespace orvel::service;
using namespace orvel::service::testing;
namespace fs = std::filesystem;

namespace {

class Requests : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    client.options(R"({"hotkeyOptions": {"a": 1}})");
    std::string token = register_account("nina");
    service = start();
    api::ApiClient c = make_api_client(*service, std::nullopt);
    auto login = api::post_login(c, "nina", "password1", std::nullopt, "pc");
    ASSERT_TRUE(login);
    finish_sign_in(*service, login->user, std::move(c));
    ASSERT_TRUE(service->status().profile);
  }

  // What a body on the line is handed, the game client closed or running.
  LineCall line(bool running = false) { return {*service, running ? open_ : closed_}; }

  // The market item's download as the server would answer it.
  void script_item(std::int64_t id, const std::string& reply_extra, const std::string& path,
                   const std::string& listed_sha, const std::string& served) {
    devserver::Scripted download;
    download.body = R"({"name": "Kit", )" + reply_extra + R"("file_list": [{"path": ")" + path +
                    R"(", "sha256": ")" + listed_sha + R"(", "size": 1}]})";
    server.script("POST", "/api/v1/market/" + std::to_string(id) + "/download", download);
    devserver::Scripted blob;
    blob.body = served;
    server.script("GET", "/api/v1/market/blobs/" + listed_sha, blob);
  }

  std::string applied() { return slurp(data.dir() / kMarketAppliedFile); }

  std::shared_ptr<Service> service;
  const engine::ClientProbe closed_ = [] { return false; };
  const engine::ClientProbe open_ = [] { return true; };
};

}  // namespace

TEST_F(Requests, UseProfileWithAnUnknownIdChangesNothing) {
  auto before = service->status().profile;
  auto r = use_profile_body(line(), 999999);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "bad_profile");
  EXPECT_EQ(service->status().profile->id, before->id);
}

TEST_F(Requests, NewProfileSendsTheNameAsGivenAndShowsItTrimmed) {
  auto r = new_profile_body(line(), "  Casa  ");
  ASSERT_TRUE(r) << r.error().code << " " << r.error().detail;
  ASSERT_TRUE(r->is_array());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0]["outcome"], "saved");
  EXPECT_EQ(service->status().profile->name, "Casa");
  bool sent_as_given = false;
  for (const auto& r : server.requests())
    if (r.method == "POST" && r.path == "/api/v1/profiles")
      sent_as_given |= r.body.find(R"("name":"  Casa  ")") != std::string::npos;
  EXPECT_TRUE(sent_as_given);
  auto profiles = api::get_profiles(**service->api_client());
  ASSERT_TRUE(profiles);
  // And back to the first profile: a cycle first, then its version comes in.
  auto back = use_profile_body(line(), profiles->profiles.front().id);
  ASSERT_TRUE(back) << back.error().code;
  EXPECT_FALSE(service->status().needs_profile);
}

// A computer that must choose a profile runs no cycle before it uses one,
// and the request itself compares every installation with the profile:
// home then says it was checked just now, not "not yet".
TEST_F(Requests, UsingAProfileIsTheLatestCheck) {
  client.write("characterdata/1001/a.json", "{}");
  ASSERT_TRUE(api::post_profile(**service->api_client(), "Raid", std::nullopt));
  service->edit_settings([](Settings& s) { s.profile.reset(); });
  ASSERT_FALSE(resolve_profile(*service));
  ASSERT_TRUE(service->status().needs_profile);
  ASSERT_FALSE(service->status().last_run);

  clock.advance(180'000'000'000);
  auto profiles = api::get_profiles(**service->api_client());
  ASSERT_TRUE(profiles);
  ASSERT_TRUE(use_profile_body(line(), profiles->profiles.back().id));
  EXPECT_EQ(service->status().last_run, engine::unix_seconds(clock));
}

// Without an installation of the game nothing is compared: using or making
// a profile leaves home's "checked" as it was.
TEST_F(Requests, WithoutAnInstallationUsingOrMakingAProfileChecksNothing) {
  ASSERT_TRUE(api::post_profile(**service->api_client(), "Raid", std::nullopt));
  service->edit_settings([](Settings& s) { s.profile.reset(); });
  fixtures::ScratchDir empty("requests-no-client");
  ScopedEnv dir("ORVELBACKUP_ORVEL_DIR", empty.dir().string());
  rescan_installs(*service);
  ASSERT_TRUE(service->status().installs.empty());
  ASSERT_FALSE(service->status().last_run);
  clock.advance(180'000'000'000);
  auto profiles = api::get_profiles(**service->api_client());
  ASSERT_TRUE(profiles);
  auto used = use_profile_body(line(), profiles->profiles.back().id);
  ASSERT_TRUE(used) << used.error().code;
  EXPECT_EQ(json::write(*used), "[]");
  EXPECT_FALSE(service->status().last_run);
  service->edit_settings([](Settings& s) { s.profile.reset(); });
  ASSERT_TRUE(new_profile_body(line(), "Casa"));
  EXPECT_FALSE(service->status().last_run);
}

TEST_F(Requests, UndoAsksTheClientFirst) {
  auto running = undo_body(line(true), client::Channel::Live);
  ASSERT_FALSE(running);
  EXPECT_EQ(running.error().code, "client_running");
  auto nothing = undo_body(line(), client::Channel::Live);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(json::write(*nothing), R"({"undone":false})");
  auto no_test_client = undo_body(line(), client::Channel::Test);
  EXPECT_EQ(no_test_client.error().code, "no_client");
}

TEST_F(Requests, MarketApplyRecordsEachItemInOrder) {
  const std::string bytes = "m";
  const std::string sha = client::sha256_hex(bytes);
  // Something that is not an object is replaced by the first record.
  put(data.dir() / kMarketAppliedFile, "[1,2]");
  script_item(12, R"("content_at": 7, )", "minimap/a.bin", sha, bytes);
  script_item(-40, R"("content_at": 1.5, )", "minimap/b.bin", sha, bytes);
  auto r = market_apply_body(line(), 12, client::Channel::Live, {});
  ASSERT_TRUE(r) << r.error().code << " " << r.error().detail;
  EXPECT_EQ(json::write(*r), R"({"files":1,"name":"Kit"})");
  EXPECT_EQ(client.read("minimap/a.bin"), "m");
  ASSERT_TRUE(market_apply_body(line(), -40, client::Channel::Live, {}));
  script_item(12, R"("content_at": 9, )", "minimap/a.bin", sha, bytes);
  ASSERT_TRUE(market_apply_body(line(), 12, client::Channel::Live, {}));
  EXPECT_EQ(applied(), R"({"12":9,"-40":0})");
  // Written through a temporary file that does not stay behind.
  for (const auto& e : fs::directory_iterator(data.dir()))
    EXPECT_EQ(e.path().filename().string().find("orvelbackup-tmp"), std::string::npos) << e.path();
}

TEST_F(Requests, MarketApplyRefusesABlobThatIsNotWhatWasListedAndWhileTheClientRuns) {
  const std::string sha = client::sha256_hex("what was listed");
  script_item(5, "", "minimap/a.bin", sha, "something else");
  auto r = market_apply_body(line(), 5, client::Channel::Live, {});
  ASSERT_FALSE(r);
  // Other bytes than the digest names are not the item's, whatever became
  // of them on the way: a local failure naming the file, not a lost
  // connection.
  EXPECT_EQ(r.error().code, "local");
  EXPECT_EQ(r.error().detail, "minimap/a.bin: o conteúdo não confere com o backup");
  EXPECT_FALSE(fs::exists(client.path("minimap/a.bin")));
  EXPECT_FALSE(fs::exists(data.dir() / kMarketAppliedFile));
  // A listed digest of another form cannot be checked: the same answer.
  std::string upper = sha;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  script_item(6, "", "minimap/a.bin", upper, "what was listed");
  auto unchecked = market_apply_body(line(), 6, client::Channel::Live, {});
  ASSERT_FALSE(unchecked);
  EXPECT_EQ(unchecked.error().code, "local");
  EXPECT_EQ(unchecked.error().detail, "minimap/a.bin: o conteúdo não confere com o backup");
  auto running = market_apply_body(line(true), 5, client::Channel::Live, {});
  EXPECT_EQ(running.error().code, "client_running");
}

TEST_F(Requests, ChooseTheCloudWhileTheClientRunsKeepsThePendingChoice) {
  run_cycle(*service, [] { return false; });  // the cloud holds a version now
  service->publish([](ServiceState& st) {
    st.installs[0].needs_choice = engine::Outcome::needs_choice(1, 2, std::nullopt);
  });
  auto r = choose_body(line(true), client::Channel::Live, true);
  ASSERT_TRUE(r) << r.error().code;
  EXPECT_EQ(json::write(*r), R"({"outcome":"waiting_client"})");
  EXPECT_TRUE(service->status().installs[0].needs_choice);
}

// A version whose stored content is not what it names is not brought: the
// bring fails as the check of that file, never as a lost connection.
TEST_F(Requests, GoingBackToAVersionWhoseContentDoesNotMatchSaysSo) {
  run_cycle(*service, [] { return false; });
  auto saved = service->status().installs.at(0).last;
  ASSERT_TRUE(saved && saved->kind == engine::Outcome::Kind::Saved);
  client.options(R"({"hotkeyOptions": {"a": 2}})");
  run_cycle(*service, [] { return false; });
  auto version =
      api::get_version_at(**service->api_client(), "versions/" + std::to_string(saved->version));
  ASSERT_TRUE(version) << version.error().text();
  devserver::Scripted other;
  other.body = "not the options";
  for (const auto& f : version->file_list) server.script("GET", "/api/v1/blobs/" + f.sha256, other);

  auto r = go_back_body(line(), client::Channel::Live, saved->version);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "local");
  EXPECT_EQ(r.error().detail, "conf/clientoptions.json: o conteúdo não confere com o backup");
  EXPECT_NE(client.read("conf/clientoptions.json").find("2"), std::string::npos);
}
