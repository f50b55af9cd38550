// Applying a market item: published from one computer's client folder,
// applied on another's with the apply dialog's choices, recorded in
// market-applied.json, and taken back out by undo.
#include <map>

#include "core/api/lines.hpp"
#include "core/client/sha256.hpp"
#include "tests/app/commands/screen_fixture.hpp"

namespace orvel::commands::testing {
namespace {

namespace fs = std::filesystem;

// Every file under a folder, by '/'-separated relative path.
std::map<std::string, std::string> files_of(const ClientFolder& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder.dir()))
    if (e.is_regular_file()) {
      const std::string rel = e.path().lexically_relative(folder.dir()).generic_string();
      out[rel] = folder.read(rel);
    }
  return out;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

class MarketApplyStory : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The publisher's client.
    publisher.options(
        R"({"hotkeyOptions":{"currentHotkeySetName":"Main","hotkeySets":{"Main":{"k":1},"Pvp":{"k":2}}},"news":1,"x":2})");
    publisher.write("package.json", R"({"version":"15.1"})");
    publisher.write("characterdata/12/hotbar.json", "hot 12");
    publisher.write("characterdata/3/hotbar.json", "hot 3");
    publisher.write("minimap/floor-7.bin", "map A");
    publisher.write("minimap/minimapmarkers.bin", "markers A");
    // This computer's client, which receives the item.
    client.options(
        R"({"news":9,"x":1,"hotkeyOptions":{"hotkeySets":{"Mine":{"m":1},"Main":{"b":1}},"currentHotkeySetName":"Mine"},"y":3})");
    client.write("characterdata/5/hotbar.json", "old 5");
    client.write("characterdata/9/hotbar.json", "nine");
    client.write("minimap/floor-8.bin", "map B");
    client.write("minimap/minimapmarkers.bin", "markers B");
  }

  // Published by another account from the publisher's folder; answers the id.
  std::int64_t publish_from_other_computer() {
    orvel_dir.emplace("ORVELBACKUP_ORVEL_DIR", publisher.dir().string());
    start(/*line=*/false, publisher_data.dir());
    sign_up("ana");
    auto id =
        ok("market_publish", R"({"id":null,"channel":"live","meta":{"name":"Duo","tags":[]},)"
                             R"("pick":{"parts":["hotkeys","options","characters","minimap"],)"
                             R"("hotkey_sets":[],"character":"12"}})");
    EXPECT_TRUE(id.is_number_integer()) << id.dump();
    orvel_dir.emplace("ORVELBACKUP_ORVEL_DIR", client.dir().string());
    return id.is_number_integer() ? id.get<std::int64_t>() : 0;
  }

  json::Value apply(std::int64_t id, std::string_view how) {
    return ok("market_apply", R"({"id":)" + std::to_string(id) + R"(,"channel":"live","how":)" +
                                  std::string(how) + "}");
  }

  ClientFolder publisher{"publisher-client"};
  ScratchDir publisher_data{"publisher-data"};
};

// The options file both ways: the item's sets beside the local ones, or in
// place of those of the same name; the local current set and personal keys
// stay, the item's other sections win, the keys come sorted.
const std::string kBeside = R"json({
    "hotkeyOptions": {
        "hotkeySets": {
            "Main": {
                "b": 1
            },
            "Main (2)": {
                "k": 1
            },
            "Mine": {
                "m": 1
            },
            "Pvp": {
                "k": 2
            }
        },
        "currentHotkeySetName": "Mine"
    },
    "news": 9,
    "x": 2,
    "y": 3
}
)json";
const std::string kReplaced = R"json({
    "hotkeyOptions": {
        "hotkeySets": {
            "Main": {
                "k": 1
            },
            "Mine": {
                "m": 1
            },
            "Pvp": {
                "k": 2
            }
        },
        "currentHotkeySetName": "Mine"
    },
    "news": 9,
    "x": 2,
    "y": 3
}
)json";

TEST_F(MarketApplyStory, AnItemFromAnotherComputerAppliesAsChosenAndUndoes) {
  const std::int64_t id = publish_from_other_computer();
  ASSERT_GT(id, 0);

  start(/*line=*/true);
  sign_up("bob");
  wait_for_line();  // the sign-in's cycle is over
  const auto before = files_of(client);
  const auto content_at = ok("market_get", R"({"id":)" + std::to_string(id) + "}")["content_at"];
  ASSERT_TRUE(content_at.is_number_integer());
  // An earlier item stays first; the file is replaced, never written in place.
  const fs::path applied = data.dir() / "market-applied.json";
  service::testing::put(applied, R"({"3":5})");
  const fs::path old_copy = data.dir() / "applied-before";
  fs::create_hard_link(applied, old_copy);
  const auto data_files = names_in(data.dir());
  const std::string recorded =
      R"({"3":5,")" + std::to_string(id) + R"(":)" + content_at.dump() + "}";

  // Sets beside the local ones, the markers kept, the character to 5 and 7.
  EXPECT_EQ(
      apply(id, R"({"replace_sets":false,"keep_markers":true,"characters":["5","7"]})").dump(),
      R"({"files":4,"name":"Duo"})");
  auto now = files_of(client);
  EXPECT_EQ(now["conf/clientoptions.json"], kBeside);
  EXPECT_EQ(now["characterdata/5/hotbar.json"], "hot 12");
  EXPECT_EQ(now["characterdata/7/hotbar.json"], "hot 12");
  EXPECT_EQ(now["characterdata/9/hotbar.json"], "nine");
  EXPECT_FALSE(now.contains("characterdata/0/hotbar.json"));
  EXPECT_FALSE(now.contains("characterdata/12/hotbar.json"));
  EXPECT_EQ(now["minimap/floor-7.bin"], "map A");
  EXPECT_EQ(now["minimap/floor-8.bin"], "map B");
  EXPECT_EQ(now["minimap/minimapmarkers.bin"], "markers B");
  EXPECT_EQ(now.size(), before.size() + 2);
  EXPECT_EQ(service::testing::slurp(applied), recorded);
  EXPECT_EQ(service::testing::slurp(old_copy), R"({"3":5})");
  EXPECT_EQ(names_in(data.dir()), data_files);  // no temporary left behind

  // The cycle the apply asked for saved the applied settings.
  wait_for_line();
  auto latest = api::get_latest_version(*api(), profile(), client::Channel::Live);
  ASSERT_TRUE(latest && *latest);
  std::map<std::string, std::string> saved;
  for (const auto& f : (*latest)->file_list) saved[f.path] = f.sha256;
  EXPECT_EQ(saved["conf/clientoptions.json"], client::sha256_hex(kBeside));
  EXPECT_EQ(saved["characterdata/7/hotbar.json"], client::sha256_hex("hot 12"));
  EXPECT_EQ(ok("undo", R"({"channel":"live"})").dump(), R"({"undone":true})");
  EXPECT_EQ(files_of(client), before);

  // Sets replaced, the item's markers, one character.
  EXPECT_EQ(apply(id, R"([true,false,["7"]])").dump(), R"({"files":4,"name":"Duo"})");
  now = files_of(client);
  EXPECT_EQ(now["conf/clientoptions.json"], kReplaced);
  EXPECT_EQ(now["characterdata/5/hotbar.json"], "old 5");
  EXPECT_EQ(now["characterdata/7/hotbar.json"], "hot 12");
  EXPECT_EQ(now["minimap/minimapmarkers.bin"], "markers A");
  // Applied again: the item keeps its place.
  EXPECT_EQ(service::testing::slurp(applied), recorded);
  EXPECT_EQ(ok("undo", R"({"channel":"live"})").dump(), R"({"undone":true})");
  EXPECT_EQ(files_of(client), before);

  // No character named: the item's character files go nowhere.
  EXPECT_EQ(apply(id, "{}").dump(), R"({"files":3,"name":"Duo"})");
  EXPECT_FALSE(files_of(client).contains("characterdata/7/hotbar.json"));
  EXPECT_EQ(ok("undo", R"({"channel":"live"})").dump(), R"({"undone":true})");
  EXPECT_EQ(files_of(client), before);
}

}  // namespace
}  // namespace orvel::commands::testing
