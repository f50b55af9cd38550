// Profiles screen: the list with this computer's profile, duplicate, rename
// and delete (never the followed one).
#include "core/api/profiles.hpp"
#include "tests/app/commands/screen_fixture.hpp"

namespace orvel::commands::testing {
namespace {

using ProfilesScreen = ScreenTest;

TEST_F(ProfilesScreen, DuplicateRenameAndDelete) {
  start();
  sign_up();
  const std::int64_t mine = profile();
  auto list = ok("profiles");
  EXPECT_EQ(list["current"], mine);
  ASSERT_EQ(list["profiles"].size(), 1u);

  server.clear_requests();
  auto copy = ok("duplicate_profile", R"({"id":)" + std::to_string(mine) + R"(,"name":"Copy"})");
  ASSERT_TRUE(copy.is_number_integer());
  EXPECT_EQ(server.requests().at(0).body,
            R"({"name":"Copy","copy_from":)" + std::to_string(mine) + "}");
  EXPECT_EQ(ok("profiles")["profiles"].size(), 2u);

  // The followed profile: the server gets the blanks, the status does not.
  sink->clear();
  server.clear_requests();
  EXPECT_TRUE(ok("rename_profile", R"({"id":)" + std::to_string(mine) + R"(,"name":"  Main  "})")
                  .is_null());
  ASSERT_GE(sink->count(), 1u);
  EXPECT_EQ(sink->seen().back().profile->name, "Main");
  EXPECT_EQ(server.requests().back().body, R"({"name":"  Main  "})");
  // Another profile: no status event.
  sink->clear();
  ok("rename_profile", R"({"id":)" + std::to_string(copy.get<std::int64_t>()) + R"(,"name":"B"})");
  EXPECT_EQ(sink->count(), 0u);

  server.clear_requests();
  EXPECT_EQ(fails("delete_profile", R"({"id":)" + std::to_string(mine) + "}").dump(),
            R"({"code":"profile_in_use","detail":""})");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(
      ok("delete_profile", R"({"id":)" + std::to_string(copy.get<std::int64_t>()) + "}").is_null());
  EXPECT_EQ(server.requests().at(0).body, "{}");
  EXPECT_EQ(ok("profiles")["profiles"].size(), 1u);
}

TEST_F(ProfilesScreen, CurrentIsThisComputersOwnValue) {
  start();
  sign_up();
  service->edit_settings([](service::Settings& s) { s.profile.reset(); });
  EXPECT_TRUE(ok("profiles")["current"].is_null());
}

// An id that goes into a path is a JSON integer; nothing else reaches a body.
TEST_F(ProfilesScreen, AnIdThatIsNoIntegerIsRefusedByTheFrame) {
  start();
  sign_up();
  server.clear_requests();
  for (std::string_view name : {"delete_profile", "market_get", "pin", "use_profile"})
    for (std::string_view id : {R"("5")", "5.5", "1e3", "null", "9223372036854775808"}) {
      Answer a =
          call(name, std::string(R"({"id":)") + std::string(id) + R"(,"pinned":true,"name":"x"})");
      EXPECT_FALSE(a.ok) << name << " " << id;
      EXPECT_TRUE(P(a.json).is_string()) << name << " " << id << " " << a.json;
    }
  Answer a = call("go_back", R"({"channel":"live","version":12.5})");
  EXPECT_TRUE(P(a.json).is_string()) << a.json;
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace orvel::commands::testing
