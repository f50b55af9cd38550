// What-to-save screen: the choice, its locks, and a new choice that the next
// cycle follows.
#include "core/api/lines.hpp"
#include "tests/app/commands/screen_fixture.hpp"

namespace orvel::commands::testing {
namespace {

using ChoiceScreen = ScreenTest;

json::Value part_row(const json::Value& choice, std::size_t i) { return choice["parts"][i]; }

TEST_F(ChoiceScreen, SetChoiceStoresTheSetCachesItAndAnswersTheScreen) {
  start();
  EXPECT_EQ(fails("choice").dump(), R"({"code":"unauthorized","detail":""})");
  sign_up();
  // Drops the requests sign-up made, so that reqs[0] below is the PUT of the choice itself.
  server.clear_requests();
  auto choice = ok("set_choice", R"({"parts":["screenshots","hotkeys","hotkeys"]})");
  const auto reqs = server.requests();
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "PUT");
  // Three names go in and two come out: the repeated hotkeys collapses, and the order is that of
  // the screen's rows, not of the call.
  EXPECT_EQ(reqs[0].body, R"({"parts":["hotkeys","screenshots"]})");
  EXPECT_EQ(reqs[1].path, "/api/v1/me");
  EXPECT_EQ(service->chosen_parts().contains(changes::Part::Screenshots), true);
  EXPECT_EQ(service->chosen_parts().contains(changes::Part::Options), false);

  // A row comes back for each part, chosen or not, so a position names a part: 0 hotkeys, 1
  // options, 4 screenshots.
  ASSERT_EQ(choice["parts"].size(), 5u);
  EXPECT_EQ(part_row(choice, 0).dump(), R"({"part":"hotkeys","on":true,"locked":false})");
  EXPECT_EQ(part_row(choice, 1).dump(), R"({"part":"options","on":false,"locked":false})");
  // Screenshots on stays switchable although the account has no space yet.
  EXPECT_EQ(part_row(choice, 4).dump(), R"({"part":"screenshots","on":true,"locked":false})");
  EXPECT_EQ(choice["fixed"].dump(),
            R"([["fixed_login","fixed_login_why"],["fixed_window","fixed_window_why"],)"
            R"(["fixed_cache","fixed_cache_why"]])");
  EXPECT_TRUE(choice["shots"].contains("limit"));
}

TEST_F(ChoiceScreen, ScreenshotsOffAreLockedOnlyWithoutSpace) {
  start();
  sign_up();
  // Screenshots must be off here, because with them on the row stays unlocked even without space.
  ok("set_choice", R"({"parts":[]})");
  ASSERT_TRUE(server.set_shots_limit("ana", 0));
  EXPECT_EQ(part_row(ok("choice"), 4)["locked"], true);
  ASSERT_TRUE(server.set_shots_limit("ana", 1024));
  // Asked again with no new set_choice: raising the limit from 0 to 1024 is enough to lift the
  // lock.
  auto choice = ok("choice");
  EXPECT_EQ(part_row(choice, 4)["locked"], false);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(part_row(choice, i)["locked"], false);
}

TEST_F(ChoiceScreen, AnElementThatIsNoPartIsRefusedBeforeAnyRequest) {
  start();
  sign_up();
  server.clear_requests();
  // An unknown name, an element of the wrong type, and a missing key.
  for (auto args : {R"({"parts":["hotkey"]})", R"({"parts":[1]})", R"({})"}) {
    Answer a = call("set_choice", args);
    EXPECT_FALSE(a.ok);
    // A refused argument answers a bare string, not the code and detail object of other failures.
    EXPECT_TRUE(P(a.json).is_string()) << a.json;
  }
  EXPECT_TRUE(server.requests().empty());
}

// The cycle the new choice asks for covers only the chosen parts.
TEST_F(ChoiceScreen, TheNextCycleFollowsTheNewChoice) {
  start(/*line=*/true);
  sign_up();
  // Without this wait the sign-in's cycle could pick up the files written next, under the earlier
  // choice.
  wait_for_line();  // the sign-in's cycle is over
  // Lies outside the choice, so it must not appear in the version checked below.
  client.options(R"({"a":1})");
  client.write("minimap/floor-7.bin", "map");
  ok("set_choice", R"({"parts":["minimap"]})");
  wait_for_line();  // the cycle set_choice asked for
  auto latest = api::get_latest_version(*api(), profile(), client::Channel::Live);
  ASSERT_TRUE(latest && *latest);
  for (const auto& f : (*latest)->file_list) EXPECT_TRUE(f.path.starts_with("minimap/")) << f.path;
}

}  // namespace
}  // namespace orvel::commands::testing
