// Cloud space: the summary per installation, and the screenshot screen's
// groups, filter and deletion (shots.json edited beside the upload pass).
#include <chrono>

#include "core/api/lines.hpp"
#include "core/client/sha256.hpp"
#include "tests/app/commands/screen_fixture.hpp"
#include "tests/fixtures/png_builder.hpp"

namespace orvel::commands::testing {
namespace {

class CloudScreen : public ScreenTest {
 protected:
  client::Entry entry(client::Category category, std::string path, std::string content) {
    client::Entry e;
    e.category = category;
    e.path = std::move(path);
    e.sha256 = client::sha256_hex(content);
    e.size = content.size();
    EXPECT_TRUE(api::put_blob(*api(), e.sha256, content));
    return e;
  }
  // The live line's cloud screenshot list, one entry of "png <name>" per name.
  void cloud_shots(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) {
      const std::string content = "png " + name;
      if (!list.empty()) list += ",";
      list += R"({"path":"screenshots/)" + name + R"(","sha256":")" + client::sha256_hex(content) +
              R"(","size":)" + std::to_string(content.size()) + "}";
    }
    server.script("GET", "/api/v1/lines/live/shots",
                  {200, R"({"shots":[)" + list + "]}", {}, {}, false, false});
  }
  // A client screenshot taken `i` × 10 s after the fixtures' instant;
  // answers its relative path.
  std::string add_shot(int i, std::string_view character, std::string_view event) {
    const std::int64_t at = fixtures::kShotUnix + i * 10;
    fixtures::ShotOptions o;
    o.width = 32;
    o.height = 32;
    o.creation = fixtures::creation_time_text(at);
    const std::string rel = "screenshots/" + fixtures::shot_file_name(at, character, event);
    client.write(rel, fixtures::client_shot(o).bytes());
    client.set_modified(rel, at);
    return rel;
  }
  // The live channel's shots.json: path → whether it is registered.
  std::map<std::string, bool> states() const {
    std::map<std::string, bool> out;
    auto v = P(service::testing::slurp(*service::state_dir(*service) / "live" / "shots.json"));
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = it.value()["up"] == true;
    return out;
  }
  std::set<std::string> cloud_paths() const {
    std::set<std::string> out;
    auto list = api::get_line_shots(*api(), client::Channel::Live);
    EXPECT_TRUE(list);
    if (list)
      for (const auto& s : *list) out.insert(s.path);
    return out;
  }
};

TEST_F(CloudScreen, SummaryCountsEachPartAndTheScreenshotList) {
  start();
  sign_up();
  // No version yet: only the screenshot list counts.
  cloud_shots({"2024-03-05_143015123_Knight_Kill.png"});
  auto summary = ok("cloud_summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(
      summary[0].dump(),
      R"({"channel":"live","options":{"files":0,"size":0},"characters":{"files":0,"size":0},)"
      R"("character_folders":0,"minimap":{"files":0,"size":0},"screenshots":{"files":1,"size":)" +
          std::to_string(std::string("png 2024-03-05_143015123_Knight_Kill.png").size()) + "}}");

  std::vector<client::Entry> files{
      entry(client::Category::Options, "conf/clientoptions.json", "{}"),
      entry(client::Category::Characters, "characterdata/1/a", "aa"),
      entry(client::Category::Characters, "characterdata/1/b", "bbb"),
      entry(client::Category::Characters, "characterdata/2/a", "c"),
      entry(client::Category::Minimap, "minimap/m", "mmmm")};
  ASSERT_TRUE(api::post_version(*api(), profile(), client::Channel::Live, files, {}, "first",
                                std::nullopt, std::nullopt));
  summary = ok("cloud_summary");
  EXPECT_EQ(summary[0]["options"].dump(), R"({"files":1,"size":2})");
  EXPECT_EQ(summary[0]["characters"].dump(), R"({"files":3,"size":6})");
  EXPECT_EQ(summary[0]["character_folders"], 2);
  EXPECT_EQ(summary[0]["minimap"].dump(), R"({"files":1,"size":4})");

  service->edit_settings([](service::Settings& s) { s.profile.reset(); });
  server.clear_requests();
  EXPECT_EQ(fails("cloud_summary").dump(), R"({"code":"no_profile","detail":""})");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CloudScreen, ShotsGroupedFilteredAndDeletedWithTheirStatesForgotten) {
  start();
  sign_up();
  const std::string kill = "2024-03-05_143015123_Knight_Kill.png",
                    level = "2024-03-05_143016123_Knight_LevelUp.png",
                    mage = "2024-03-05_143017123_Mage_Kill.png";
  client.write("screenshots/" + kill, "png");
  client.write("screenshots/not-a-shot.png", "png");
  cloud_shots({kill, level, mage});

  ok("set_shots_filter", R"({"events":["LevelUp"],"characters":[]})");
  auto overview = ok("shots_overview");
  EXPECT_EQ(overview["events"].dump(),
            R"([{"key":"Kill","here":1,"cloud":2,"cloud_size":)" +
                std::to_string(("png " + kill).size() + ("png " + mage).size()) +
                R"(},{"key":"LevelUp","here":0,"cloud":1,"cloud_size":)" +
                std::to_string(("png " + level).size()) + "}]");
  EXPECT_EQ(overview["characters"][0]["key"], "Knight");
  EXPECT_EQ(overview["characters"][0]["here"], 1);
  EXPECT_EQ(overview["characters"][0]["cloud"], 2);
  EXPECT_EQ(overview["filter"].dump(), R"({"skip_events":["LevelUp"],"skip_characters":[]})");
  EXPECT_EQ(overview["on"], false);

  // The upload states the pass keeps; the deleted ones are forgotten.
  const auto states = *service::state_dir(*service) / "live" / "shots.json";
  const std::string state = R"({"size":3,"modified":1,"sha256":null,"up":true,"reject":null})";
  service::testing::put(states, R"({"screenshots/)" + kill + R"(":)" + state + R"(,"screenshots/)" +
                                    level + R"(":)" + state + R"(,"screenshots/)" + mage + R"(":)" +
                                    state + "}");
  server.script("POST", "/api/v1/lines/live/shots/delete",
                {200, R"({"removed":2,"freed":80})", {}, {}, false, false});
  server.clear_requests();
  EXPECT_EQ(ok("delete_cloud_shots", R"({"events":[],"characters":[]})").dump(),
            R"({"removed":0,"freed":0})");
  EXPECT_EQ(requests_to("/shots/delete"), 0u);
  // Event and character both listed: the path goes once.
  auto deleted = ok("delete_cloud_shots", R"({"events":["LevelUp"],"characters":["Knight"]})");
  EXPECT_EQ(deleted["removed"], 2);
  EXPECT_EQ(server.requests().back().body,
            R"({"paths":["screenshots/)" + kill + R"(","screenshots/)" + level + R"("]})");
  auto left = P(service::testing::slurp(states));
  ASSERT_TRUE(left.is_object());
  EXPECT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.contains("screenshots/" + mage));
  EXPECT_FALSE(std::filesystem::exists(states.parent_path() / "shots.tmp"));
  cloud_shots({mage});
  EXPECT_EQ(ok("shots_overview")["characters"].dump(),
            R"([{"key":"Knight","here":1,"cloud":0,"cloud_size":0},)"
            R"({"key":"Mage","here":0,"cloud":1,"cloud_size":)" +
                std::to_string(("png " + mage).size()) + "}]");
}

// A states file that is no object is left alone; the deletion still counts.
TEST_F(CloudScreen, AShotsFileThatIsNoObjectStaysAsItIs) {
  start();
  sign_up();
  const std::string kill = "2024-03-05_143015123_Knight_Kill.png";
  cloud_shots({kill});
  const auto states = *service::state_dir(*service) / "live" / "shots.json";
  service::testing::put(states, "[1,2]");
  server.script("POST", "/api/v1/lines/live/shots/delete",
                {200, R"({"removed":1,"freed":-3})", {}, {}, false, false});
  // A freed count that is no non-negative integer counts 0.
  EXPECT_EQ(ok("delete_cloud_shots", R"({"events":["Kill"],"characters":[]})").dump(),
            R"({"removed":1,"freed":0})");
  EXPECT_EQ(service::testing::slurp(states), "[1,2]");
}

// The delete lands while the work line's screenshot pass is mid-way (its
// next upload held by the server): the deleted states stay gone, and what
// the pass registered around it is all kept.
TEST_F(CloudScreen, ADeleteDuringAScreenshotPassLosesNothingAndBringsNothingBack) {
  const auto knight_kill = add_shot(0, "Knight", "Kill"),
             knight_up = add_shot(1, "Knight", "LevelUp"), mage_kill = add_shot(2, "Mage", "Kill"),
             mage_up = add_shot(3, "Mage", "LevelUp");
  start(/*line=*/true);
  sign_up();
  ASSERT_TRUE(server.set_shots_limit("ana", 100u << 20));
  ok("set_choice", R"({"parts":["hotkeys","options","characters","minimap","screenshots"]})");
  wait_for_line();  // after the cycle the choice asked for
  const std::map<std::string, bool> all_up{
      {knight_kill, true}, {knight_up, true}, {mage_kill, true}, {mage_up, true}};
  ASSERT_EQ(states(), all_up);

  // The picker with Knight unticked: kept off the cloud from now on...
  ok("set_shots_filter", R"({"events":[],"characters":["Knight"]})");
  wait_for_line();
  server.hold("PUT", "/api/v1/blobs/");
  const auto mage_new = add_shot(4, "Mage", "Kill"), druid = add_shot(5, "Druid", "Kill");
  service->save_now();
  ASSERT_TRUE(server.wait_held(1, std::chrono::minutes(2)));  // the pass is uploading
  // ...and deleted from it meanwhile.
  auto deleted = ok("delete_cloud_shots", R"({"events":[],"characters":["Knight"]})");
  EXPECT_EQ(deleted["removed"], 2);
  server.release();
  wait_for_line();  // the pass is over

  const std::map<std::string, bool> kept{
      {mage_kill, true}, {mage_up, true}, {mage_new, true}, {druid, true}};
  EXPECT_EQ(states(), kept);
  EXPECT_EQ(cloud_paths(), (std::set<std::string>{mage_kill, mage_up, mage_new, druid}));
}

}  // namespace
}  // namespace orvel::commands::testing
