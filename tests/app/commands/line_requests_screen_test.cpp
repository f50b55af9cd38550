// The requests that run on the work line: answered after any cycle in
// progress, "stopped" without a line, and the home screen's going back and
// undoing through a real client folder.
#include "core/api/lines.hpp"
#include "tests/app/commands/screen_fixture.hpp"

namespace orvel::commands::testing {
namespace {

using LineRequests = ScreenTest;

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
  ok("undo", R"({"channel":"live"})");  // the sign-in's cycle is over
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
  ok("undo", R"({"channel":"live"})");  // after the sign-in's cycle: version one saved
  client.options(second);
  service->save_now();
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

}  // namespace
}  // namespace orvel::commands::testing
