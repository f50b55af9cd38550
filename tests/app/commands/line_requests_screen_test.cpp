// The requests that run on the work line: answered after any cycle in
// progress, "stopped" without a line, and through a real client folder the
// home screen's going back and undoing, settling a pending choice both ways,
// and a new profile.
#include <map>

#include "core/api/account.hpp"
#include "core/api/lines.hpp"
#include "core/api/profiles.hpp"
#include "core/client/sha256.hpp"
#include "tests/app/commands/screen_fixture.hpp"

namespace orvel::commands::testing {
namespace {

namespace fs = std::filesystem;

class LineRequests : public ScreenTest {
 protected:
  // Every file of the client folder, by relative path.
  std::map<std::string, std::string> client_files() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(client.dir()))
      if (e.is_regular_file()) {
        const auto rel = e.path().lexically_relative(client.dir()).generic_string();
        out[rel] = client.read(rel);
      }
    return out;
  }
  // The latest version of the followed profile's live line, path → digest.
  std::map<std::string, std::string> latest_files(std::int64_t* id = nullptr) const {
    std::map<std::string, std::string> out;
    auto latest = api::get_latest_version(*api(), profile(), client::Channel::Live);
    EXPECT_TRUE(latest && *latest);
    if (!latest || !*latest) return out;
    if (id) *id = (*latest)->id;
    for (const auto& f : (*latest)->file_list) out[f.path] = f.sha256;
    return out;
  }
  std::optional<engine::Outcome> pending() const {
    auto st = service->status();
    return st.installs.empty() ? std::nullopt : st.installs.front().needs_choice;
  }

  // Another computer of the account ("pc-b") saves a version of `files` to
  // the followed profile's live line; answers its id.
  std::int64_t saved_elsewhere(const std::string& user,
                               const std::map<std::string, std::string>& files) {
    api::ApiClient other = api::api_client_new(server.url(), std::nullopt);
    other.machine = "machine-b";
    EXPECT_TRUE(api::post_login(other, user, "password1", std::nullopt, "pc-b"));
    std::vector<client::Entry> entries;
    for (const auto& [path, bytes] : files) {
      client::Entry e;
      e.category =
          path.starts_with("conf/") ? client::Category::Options : client::Category::Minimap;
      e.path = path;
      e.size = bytes.size();
      e.sha256 = client::sha256_hex(bytes);
      EXPECT_TRUE(api::put_blob(other, e.sha256, bytes));
      entries.push_back(std::move(e));
    }
    auto posted = api::post_version(other, profile(), client::Channel::Live, entries, {}, "first",
                                    std::nullopt, std::nullopt);
    EXPECT_TRUE(posted) << (posted ? "" : posted.error().text());
    return posted ? posted->version : 0;
  }

  // A real pending choice: `user` signs up here with a client that holds
  // nothing yet, so there is no synced state; another computer saves a
  // version; then this client gets settings of its own and a cycle finds
  // both sides differ. Answers the cloud version's id.
  std::int64_t pending_choice(const std::string& user) {
    sign_up(user);
    wait_for_line();  // the sign-in's cycle found nothing to save
    const std::int64_t cloud = saved_elsewhere(user, cloud_side);
    client.options(local_options);
    client.write("minimap/local.bin", "local map");
    service->save_now();
    wait_for_line();  // after that cycle
    auto waiting = pending();
    EXPECT_TRUE(waiting && waiting->kind == engine::Outcome::Kind::NeedsChoice &&
                waiting->version == cloud);
    return cloud;
  }

  const std::map<std::string, std::string> cloud_side{
      {"conf/clientoptions.json", "{\n    \"a\": 1\n}\n"}, {"minimap/cloud.bin", "cloud map"}};
  const std::string local_options = "{\n    \"a\": 2\n}\n";
};

TEST_F(LineRequests, WithoutAWorkLineEveryRequestAnswersStopped) {
  start(/*line=*/false);
  sign_up();
  for (auto [name, args] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"use_profile", R"({"id":1})"},
           {"new_profile", R"({"name":"x"})"},
           {"choose", R"({"channel":"live","cloud":true})"},
           {"go_back", R"({"channel":"live","version":1})"},
           {"undo", R"({"channel":"live"})"},
           {"market_apply", R"({"id":1,"channel":"live","how":{}})"}})
    EXPECT_EQ(fails(name, args).dump(), R"({"code":"stopped","detail":""})") << name;
}

TEST_F(LineRequests, ApplyOptionsAreReadInBothFormsAndRefusedOtherwise) {
  start(/*line=*/false);
  for (auto how : {"{}", "[true]", "[]", R"({"extra":1})", R"([false,true,["1"]])"})
    EXPECT_EQ(
        fails("market_apply", std::string(R"({"id":1,"channel":"live","how":)") + how + "}").dump(),
        R"({"code":"stopped","detail":""})")
        << how;
  for (auto how : {R"({"replace_sets":null})", R"({"characters":null})", R"("x")", "null",
                   "[true,true,[],1]"}) {
    Answer a = call("market_apply", std::string(R"({"id":1,"channel":"live","how":)") + how + "}");
    EXPECT_TRUE(P(a.json).is_string()) << how << " " << a.json;
  }
}

// A request sent while a cycle runs waits for it: the cycle's requests all
// reach the server before the request's own.
TEST_F(LineRequests, ARequestDuringACycleWaitsForIt) {
  client.options(R"({"a":1})");
  start(/*line=*/true);
  sign_up();
  wait_for_line();  // the sign-in's cycle is over
  client.options(R"({"a":2})");
  server.clear_requests();
  server.script("GET", "/api/v1/choice",
                {200,
                 R"({"parts":["hotkeys","options","characters","minimap"]})",
                 {},
                 std::chrono::milliseconds(300),
                 false,
                 true});
  service->save_now();
  auto outcome = ok("choose", R"({"channel":"live","cloud":false})");
  EXPECT_TRUE(outcome.contains("outcome"));
  const auto reqs = server.requests();
  std::size_t choice_at = reqs.size(), first_post = reqs.size(), posts = 0;
  for (std::size_t i = 0; i < reqs.size(); ++i) {
    if (reqs[i].path == "/api/v1/choice" && choice_at == reqs.size()) choice_at = i;
    if (reqs[i].method == "POST" && reqs[i].path == "/api/v1/lines/live/versions") {
      if (first_post == reqs.size()) first_post = i;
      ++posts;
    }
  }
  ASSERT_LT(choice_at, reqs.size());
  EXPECT_LT(choice_at, first_post);  // the cycle started first
  EXPECT_GE(posts, 1u);

  service->stop();
  EXPECT_EQ(fails("undo", R"({"channel":"live"})").dump(), R"({"code":"stopped","detail":""})");
}

TEST_F(LineRequests, GoBackThenUndoPutsTheClientFolderBackByteForByte) {
  const std::string first = "{\n    \"a\": 1\n}\n", second = "{\n    \"a\": 2\n}\n";
  client.options(first);
  start(/*line=*/true);
  sign_up();
  wait_for_line();  // after the sign-in's cycle: version one saved
  client.options(second);
  service->save_now();
  wait_for_line();  // version two saved
  EXPECT_EQ(ok("undo", R"({"channel":"live"})").dump(), R"({"undone":false})");
  auto page = ok("history", R"({"channel":"live","before":null,"lang":"en"})");
  ASSERT_EQ(page.size(), 2u);
  const auto oldest = page[1]["id"].get<std::int64_t>();

  auto back = ok("go_back", R"({"channel":"live","version":)" + std::to_string(oldest) + "}");
  EXPECT_TRUE(back["outcome"] == "saved" || back["outcome"] == "adopted") << back.dump();
  EXPECT_EQ(client.read("conf/clientoptions.json"), first);
  EXPECT_EQ(ok("undo", R"({"channel":"live"})").dump(), R"({"undone":true})");
  EXPECT_EQ(client.read("conf/clientoptions.json"), second);

  // Following a copy: this computer's state moves to the copy's folder.
  const auto copy =
      ok("duplicate_profile", R"({"id":)" + std::to_string(profile()) + R"(,"name":"Copy"})")
          .get<std::int64_t>();
  auto outcomes = ok("use_profile", R"({"id":)" + std::to_string(copy) + "}");
  ASSERT_TRUE(outcomes.is_array());
  EXPECT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(profile(), copy);
  EXPECT_EQ(service::state_dir(*service)->filename(), "p" + std::to_string(copy));
  EXPECT_TRUE(std::filesystem::exists(*service::state_dir(*service) / "live" / "synced.json"));

  EXPECT_EQ(fails("use_profile", R"({"id":999999})").dump(),
            R"({"code":"bad_profile","detail":""})");
  EXPECT_EQ(fails("choose", R"({"channel":"test","cloud":true})").dump(),
            R"({"code":"no_client","detail":""})");
}

// Both sides of a pending choice: the cloud side brings the cloud version's
// files into the client folder; the local side saves the client's files as
// a new version. Either way the choice is settled.
TEST_F(LineRequests, ChooseTakesTheCloudSideOrSavesTheLocalOne) {
  start(/*line=*/true);
  const std::int64_t cloud = pending_choice("ana");
  EXPECT_EQ(ok("choose", R"({"channel":"live","cloud":true})").dump(),
            R"({"outcome":"restored","version":)" + std::to_string(cloud) + R"(,"from":"pc-b"})");
  EXPECT_EQ(client_files(), cloud_side);  // the local-only map file went too
  EXPECT_FALSE(pending());
  EXPECT_EQ(service->status().installs.front().last->kind, engine::Outcome::Kind::Restored);
  std::int64_t latest = 0;
  latest_files(&latest);
  EXPECT_EQ(latest, cloud);  // nothing new saved

  // Another account on this computer: a state folder of its own, so a new
  // pending choice; this time the local side is kept.
  ok("logout");
  for (const auto& [path, bytes] : client_files()) fs::remove(client.path(path));
  const std::int64_t other_cloud = pending_choice("bob");
  const auto local = client_files();
  auto kept = ok("choose", R"({"channel":"live","cloud":false})");
  EXPECT_EQ(kept["outcome"], "saved") << kept.dump();
  std::int64_t saved = 0;
  auto files = latest_files(&saved);
  EXPECT_EQ(kept["version"], saved);
  EXPECT_NE(saved, other_cloud);
  EXPECT_EQ(files, (std::map<std::string, std::string>{
                       {"conf/clientoptions.json", client::sha256_hex(local_options)},
                       {"minimap/local.bin", client::sha256_hex("local map")}}));
  EXPECT_EQ(client_files(), local);  // the client folder is left as it was
  EXPECT_FALSE(pending());
  EXPECT_TRUE(fs::exists(*service::state_dir(*service) / "live" / "synced.json"));
}

// A new profile is created with the name as typed and followed under the
// trimmed name; this computer's state moves to its folder, its first
// version is the local files, and the next cycle saves into it.
TEST_F(LineRequests, NewProfileIsFollowedAndTheNextCycleSavesIntoIt) {
  client.options(local_options);
  start(/*line=*/true);
  sign_up();
  wait_for_line();  // the sign-in's cycle saved version one
  const std::int64_t first = profile();
  std::int64_t first_latest = 0;
  latest_files(&first_latest);

  server.clear_requests();
  auto outcomes = ok("new_profile", R"({"name":"  Raids  "})");
  ASSERT_EQ(outcomes.size(), 1u) << outcomes.dump();
  EXPECT_EQ(outcomes[0]["outcome"], "saved");
  EXPECT_EQ(outcomes[0]["first"], true);
  const std::int64_t made = profile();
  EXPECT_NE(made, first);
  std::string posted;
  for (const auto& r : server.requests())
    if (r.method == "POST" && r.path == "/api/v1/profiles") posted = r.body;
  EXPECT_EQ(P(posted)["name"], "  Raids  ");
  auto st = service->status();
  ASSERT_TRUE(st.profile);
  EXPECT_EQ(st.profile->id, made);
  EXPECT_EQ(st.profile->name, "Raids");
  EXPECT_FALSE(st.needs_profile);
  const fs::path state = *service::state_dir(*service);
  EXPECT_EQ(state.filename(), "p" + std::to_string(made));
  EXPECT_TRUE(fs::exists(state / "live" / "synced.json"));
  std::int64_t made_first = 0;
  EXPECT_EQ(latest_files(&made_first)["conf/clientoptions.json"],
            client::sha256_hex(local_options));
  EXPECT_EQ(outcomes[0]["version"], made_first);

  const std::string changed = "{\n    \"a\": 3\n}\n";
  client.options(changed);
  service->save_now();
  wait_for_line();  // after that cycle
  std::int64_t next = 0;
  EXPECT_EQ(latest_files(&next)["conf/clientoptions.json"], client::sha256_hex(changed));
  EXPECT_NE(next, made_first);
  auto old_line = api::get_latest_version(*api(), first, client::Channel::Live);
  ASSERT_TRUE(old_line && *old_line);
  EXPECT_EQ((*old_line)->id, first_latest);  // the profile left behind is untouched
}

}  // namespace
}  // namespace orvel::commands::testing
