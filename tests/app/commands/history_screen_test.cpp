// History screen: pages with "before", change lines in the user's language,
// the synced mark, pinning; a version's change list is outside input.
#include "app/commands/history_commands.hpp"
#include "core/api/lines.hpp"
#include "core/changes/change_lines.hpp"
#include "core/client/sha256.hpp"
#include "core/json/write.hpp"
#include "tests/app/commands/screen_fixture.hpp"
#include "tests/service/test_support.hpp"

namespace orvel::commands::testing {
namespace {

// Checks the history command end to end against a test dev server. save_three uploads versions
// that carry two known changes, expected_lines renders those same changes directly through
// describe_change, and the tests compare that with what lines_of pulls out of a returned page. A
// test calls start and sign_up first, then asserts that both changes were read, because save_three
// needs a profile and dereferences them.
class HistoryScreen : public ScreenTest {
 protected:
  HistoryScreen() = default;
  explicit HistoryScreen(devserver::Options options) : ScreenTest(std::move(options)) {}

  // Three versions, the newest first in `ids`.
  void save_three() {
    // Each round uses different content ("map 0", "map 1", "map 2"), so the three versions hold
    // files with different paths and hashes.
    for (int i = 0; i < 3; ++i) {
      std::vector<client::Entry> files;
      client::Entry e;
      e.category = client::Category::Minimap;
      e.path = "minimap/m" + std::to_string(i) + ".bin";
      const std::string content = "map " + std::to_string(i);
      e.sha256 = client::sha256_hex(content);
      e.size = content.size();
      // The blob goes up before the version that lists its hash. ASSERT macros return from the
      // enclosing function, so this helper has to stay void.
      ASSERT_TRUE(api::put_blob(*api(), e.sha256, content));
      files.push_back(e);
      auto posted = api::post_version(*api(), profile(), client::Channel::Live, files,
                                      {*character_added, *shots}, i ? "change" : "first",
                                      std::nullopt, std::nullopt);
      ASSERT_TRUE(posted) << posted.error().text();
      // Inserting at the front gives the order a page uses: ids[0] is the last version posted,
      // ids[1] the middle one, ids[2] the one with reason "first".
      ids.insert(ids.begin(), posted->version);
    }
  }
  // "before" is spliced in as raw JSON, not as a quoted string: the default gives null for the
  // newest page, and "12" gives the number 12.
  std::string args(std::string_view lang, std::string before = "null") const {
    return R"({"channel":"live","before":)" + before + R"(,"lang":")" + std::string(lang) + R"("})";
  }
  std::vector<std::string> expected_lines(std::string_view lang, bool nickname) const {
    changes::Namers namers;
    // Without a nickname the namer stays unset, so describe_change has only the id "7" to work
    // with.
    if (nickname)
      namers.character = [](std::string_view id) -> std::optional<std::string> {
        return id == "7" ? std::optional<std::string>("Knight") : std::nullopt;
      };
    // Same order as the changes posted in save_three; the vector comparison in the tests depends
    // on it.
    auto lines = changes::describe_change(*character_added, lang, namers);
    for (auto& l : changes::describe_change(*shots, lang, namers)) lines.push_back(l);
    return lines;
  }
  static std::vector<std::string> lines_of(const json::Value& entry) {
    std::vector<std::string> out;
    for (const auto& l : entry["lines"]) out.push_back(l.get<std::string>());
    return out;
  }

  // Parsed when the fixture is built, before the test body runs, so a test has to check the result
  // before using it.
  json::Read<changes::Change> character_added =
      changes::read_change(P(R"({"kind":"character_added","character":"7"})"));
  json::Read<changes::Change> shots =
      changes::read_change(P(R"({"kind":"screenshots","added":3,"removed":0})"));
  std::vector<std::int64_t> ids;
};

TEST_F(HistoryScreen, PagesLinesInFourLanguagesTheSyncedMarkAndPins) {
  start();
  EXPECT_EQ(fails("history", args("pt")).dump(), R"({"code":"unauthorized","detail":""})");
  sign_up();
  ASSERT_TRUE(character_added && shots);
  save_three();
  // Must match the id and name in expected_lines, or the comparisons that pass true fail.
  ok("set_nickname", R"({"id":"7","name":"Knight"})");
  // This computer holds the middle version ("+" is allowed in the record).
  service::testing::put(*service::state_dir(*service) / "live" / "synced.json",
                        R"({"version":"+)" + std::to_string(ids[1]) + R"(","files":[]})");

  auto page = ok("history", args("pt-BR"));
  ASSERT_EQ(page.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(page[i]["id"], ids[i]);
    // Only the middle version is marked, so the "+" text in the record was matched as a number:
    // "+12" and 12 count as the same id.
    EXPECT_EQ(page[i]["current"], i == 1);
    EXPECT_TRUE(page[i]["device_name"].is_string() || page[i]["device_name"].is_null());
    EXPECT_TRUE(page[i]["restored_from"].is_null());
  }
  // Collected by iteration and compared as a vector, so the order of the keys is checked as well
  // as their presence.
  std::vector<std::string> keys;
  for (auto it = page[0].begin(); it != page[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "created_at", "device_name", "os",
                                            "client_version", "reason", "restored_from", "pinned",
                                            "files", "size", "lines", "current"}));
  // The page was asked for in "pt-BR", yet its lines must equal those for plain "pt".
  EXPECT_EQ(lines_of(page[0]), expected_lines("pt", true));
  EXPECT_EQ(lines_of(page[0]).size(), 2u);  // the screenshots change: added only
  // A set drops duplicates, so a size of four proves that no two languages gave the same text, as
  // a silent fallback to English would.
  std::set<std::vector<std::string>> languages;
  for (std::string_view lang : {"pt", "en", "es", "pl"}) {
    auto lines = lines_of(ok("history", args(lang))[0]);
    EXPECT_EQ(lines, expected_lines(lang, true)) << lang;
    languages.insert(lines);
  }
  EXPECT_EQ(languages.size(), 4u);
  // A language outside the four gets the English lines.
  EXPECT_EQ(lines_of(ok("history", args("de"))[0]), expected_lines("en", true));

  // The older page: before the second entry.
  server.clear_requests();
  // "before" is exclusive: asking before ids[1] leaves out ids[1] itself and returns just ids[2].
  auto older = ok("history", args("en", std::to_string(ids[1])));
  ASSERT_EQ(older.size(), 1u);
  EXPECT_EQ(older[0]["id"], ids[2]);
  EXPECT_EQ(server.requests().at(0).query,
            "profile=" + std::to_string(profile()) + "&before=" + std::to_string(ids[1]));

  EXPECT_TRUE(ok("pin", R"({"id":)" + std::to_string(ids[2]) + R"(,"pinned":true})").is_null());
  // The page is fetched again after each pin call, so the flag is read back through history, not
  // from the reply to "pin".
  EXPECT_EQ(ok("history", args("en"))[2]["pinned"], true);
  ok("pin", R"({"id":)" + std::to_string(ids[2]) + R"(,"pinned":false})");
  EXPECT_EQ(ok("history", args("en"))[2]["pinned"], false);
}

TEST_F(HistoryScreen, NoProfileSendsNothingAndFailingNicknamesNameByNumber) {
  start();
  sign_up();
  ASSERT_TRUE(character_added && shots);
  save_three();
  // Only the nicknames request is scripted to fail with 401; the page must still arrive, and the
  // session must survive.
  server.script("GET", "/api/v1/nicknames",
                {401, R"({"error":"unauthorized","detail":"gone"})", {}, {}, false, false});
  auto page = ok("history", args("en"));
  EXPECT_EQ(lines_of(page[0]), expected_lines("en", false));
  EXPECT_TRUE(service->api_client().has_value());             // nobody signed out
  for (const auto& e : page) EXPECT_EQ(e["current"], false);  // no synced record

  // The user stays signed in but has no profile. Requests are cleared afterwards, so an empty list
  // proves the command stopped before contacting the server.
  service->edit_settings([](service::Settings& s) { s.profile.reset(); });
  server.clear_requests();
  EXPECT_EQ(fails("history", args("en")).dump(), R"({"code":"no_profile","detail":""})");
  EXPECT_TRUE(server.requests().empty());
}

// One version's change list that is no list, or holds entries of no known
// shape, costs that version its lines, never the page.
TEST_F(HistoryScreen, AChangeListThatDoesNotReadGivesNoLinesNotAFailedPage) {
  start();
  sign_up();
  const std::string path = "/api/v1/lines/live/versions";
  // "changes" goes in unquoted, so a case can pass any JSON value. The device, system, client
  // version and restore fields are left out on purpose, for the null check at the end.
  auto version = [](int id, std::string_view changes) {
    return R"({"id":)" + std::to_string(id) +
           R"(,"created_at":1,"reason":"change","files":0,"size":0,"pinned":false,"changes":)" +
           std::string(changes) + "}";
  };
  // Version 3 has a string for its list, version 2 mixes three unreadable entries with one good
  // one, and version 1 has a well-formed change that is not inside an array, which still yields no
  // lines.
  const std::string body =
      R"({"versions":[)" + version(3, R"("not a list")") + "," +
      version(
          2,
          R"([{"kind":"nonsense"},{"kind":"section"},7,{"kind":"screenshots","added":2,"removed":0}])") +
      "," + version(1, R"({"kind":"screenshots","added":1,"removed":0})") + "]}";
  server.script("GET", path, {200, body, {}, {}, false, false});
  auto page = ok("history", args("en"));
  ASSERT_EQ(page.size(), 3u);
  EXPECT_TRUE(page[0]["lines"].empty());
  EXPECT_EQ(page[1]["lines"].size(), 1u);  // only the screenshots entry reads
  EXPECT_TRUE(page[2]["lines"].empty());
  // What the server left out is there as null, in the entry's own order.
  EXPECT_EQ(json::write(page[2]),
            R"({"id":1,"created_at":1,"device_name":null,"os":null,"client_version":null,)"
            R"("reason":"change","restored_from":null,"pinned":false,"files":0,"size":0,)"
            R"("lines":[],"current":false})");
}

devserver::Options two_per_page() {
  devserver::Options o;
  o.versions_page = 2;
  return o;
}

// The page size is the server's: a server that pages two at a time gives
// the newest two, and "before" the last of them gives the rest.
class HistoryTwoPerPage : public HistoryScreen {
 protected:
  // The options are passed up through the constructor, so the page size is set before start is
  // called.
  HistoryTwoPerPage() : HistoryScreen(two_per_page()) {}
};

TEST_F(HistoryTwoPerPage, OlderVersionsComePageByPageWithBefore) {
  start();
  sign_up();
  ASSERT_TRUE(character_added && shots);
  save_three();
  auto first = ok("history", args("en"));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0]["id"], ids[0]);
  EXPECT_EQ(first[1]["id"], ids[1]);
  // dump turns the numeric id into the JSON text that args splices in. Three versions at two per
  // page come as two, then one.
  auto second = ok("history", args("en", first[1]["id"].dump()));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]["id"], ids[2]);
  EXPECT_EQ(lines_of(second[0]), expected_lines("en", false));
  // Asking before the oldest version is a success with an empty list, not an error.
  EXPECT_TRUE(ok("history", args("en", second[0]["id"].dump())).empty());
}

TEST(VersionIdText, OnlyASignAndDigitsWithinRange) {
  EXPECT_EQ(parse_version_id("+42"), 42);
  EXPECT_EQ(parse_version_id("-7"), -7);
  EXPECT_EQ(parse_version_id("9223372036854775807"), INT64_MAX);
  // In turn: empty, leading space, trailing letter, sign alone, two signs, one past INT64_MAX, and
  // a space between digits.
  for (std::string_view bad : {"", " 42", "42a", "+", "+-5", "9223372036854775808", "4 2"})
    EXPECT_FALSE(parse_version_id(bad)) << bad;
}

}  // namespace
}  // namespace orvel::commands::testing
