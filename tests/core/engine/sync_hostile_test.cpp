// Replies a hostile or broken server could send: the run must answer an
// error and leave the state folder and the client folder as they were.
#include <gtest/gtest.h>

#include "core/api/lines.hpp"
#include "core/client/options.hpp"
#include "core/engine/state_folder.hpp"
#include "core/engine/sync_run.hpp"
#include "tests/core/api/scripted.hpp"
#include "tests/core/engine/sync_world.hpp"

using namespace orvel;
using namespace orvel::engine;
using namespace orvel::engine::test_support;
using api::test_support::reply;

namespace {

// The entries are pasted in as raw JSON text, so a caller can pass a comma-separated list or
// something that is no file entry at all: "7" gives "file_list":[7]. The id 5 and the name "evil"
// are what a run reports back as version and origin. The files and size totals stay 1 however long
// the list is.
std::string version_json(const std::string& file_list) {
  return R"({"id":5,"created_at":1,"device_name":"evil","os":"linux","client_version":null,)"
         R"("reason":"first","restored_from":null,"files":1,"size":1,"changes":[],"pinned":false,)"
         R"("file_list":[)" +
         file_list + "]}";
}

// Nothing is escaped here, so a path with a backslash must arrive already escaped for JSON. The
// size is text placed without quotes, which lets a caller send -1 as a number.
std::string file_json(std::string_view path, std::string_view sha, std::string_view size = "1") {
  return R"({"path":")" + std::string(path) + R"(","sha256":")" + std::string(sha) +
         R"(","size":)" + std::string(size) + R"(,"modified":1,"compare":null})";
}

// Directories are listed as well as files, so an empty result means that not even a subfolder was
// created. A missing root also gives an empty list. Sorting is needed because directory iteration
// has no fixed order and callers compare whole lists.
std::vector<std::string> tree(const std::filesystem::path& root) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(root)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    out.push_back(e.path().lexically_relative(root).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// A file that cannot be verified can be neither brought nor left out (a
// bring would then delete the local copy): the run ends.
TEST_F(SyncWorld, HostileFileListsAreDecodeErrors) {
  auto a = computer("pc-a");
  a->client.options(options_file("F1", "7"));
  a->client.write("minimap/Minimap_Color_1.png", "map");
  const std::string good(64, 'a');
  // Joins the paths into one string to compare after each row; it covers names, not contents.
  const std::string client_before = [&] {
    std::string s;
    for (const auto& p : tree(a->client.dir())) s += p + "\n";
    return s;
  }();
  // Each row breaks one field and keeps the others well formed, so the error can be traced to that
  // field. The last row pairs a digest of 64 lower-case letters with size -1.
  const struct {
    const char* row;
    std::string files;
  } rows[] = {
      {"upper-case digest", file_json("minimap/a.png", std::string(64, 'A'))},
      {"short digest", file_json("minimap/a.png", "abc")},
      {"digest that walks", file_json("minimap/a.png", "../../../../etc/passwd")},
      {"negative size", file_json("minimap/a.png", good, "-1")},
  };
  for (const auto& r : rows) {
    server.script("GET", "/api/v1/lines/live/latest", reply(200, version_json(r.files)));
    auto run = sync_line(a->context);
    ASSERT_FALSE(run) << r.row;
    const auto* e = std::get_if<api::ApiError>(&run.error());
    ASSERT_TRUE(e) << r.row << ": " << engine_error_text(run.error());
    EXPECT_EQ(e->kind, api::ApiError::Kind::Decode) << r.row;
    // No row leaves state behind, so the next one again starts from a computer that never synced.
    EXPECT_TRUE(tree(a->state.dir()).empty()) << r.row;
    std::string client_after;
    for (const auto& p : tree(a->client.dir())) client_after += p + "\n";
    EXPECT_EQ(client_after, client_before) << r.row;
  }
}

// Files of kinds this client does not know (a newer client's, or paths that
// lead nowhere safe) are left out, and of a path listed twice the later
// entry counts: the run syncs the rest, writes nothing outside the folder
// and deletes nothing because of them.
TEST_F(SyncWorld, FilesOfUnknownKindsAreLeftOutAndTheRestSyncs) {
  auto a = computer("pc-a");
  a->client.options(options_file("F1", "7"));
  a->client.write("minimap/Minimap_Color_1.png", "map");
  a->client.write("minimap/Minimap_Color_2.png", "second map");
  auto saved = sync_line(a->context);
  ASSERT_TRUE(saved) << engine_error_text(saved.error());
  ASSERT_EQ(saved->outcome.kind, Outcome::Kind::Saved);
  const auto before = tree(a->client.dir());

  // Both contents are stored under their digests, so either entry for minimap/new.png could be
  // downloaded. Ending up with "new map" therefore shows which entry was chosen, not which blob
  // was available.
  for (const auto* content : {"old new map", "new map"})
    ASSERT_TRUE(api::put_blob(*a->context.api, client::sha256_hex(content), content));
  const auto first = read_synced(a->context);
  ASSERT_TRUE(first);
  std::string list;
  // The files already synced are repeated with their own digests, so the scripted version differs
  // from the saved one only by the entries added below.
  for (const auto& f : first->files) list += file_json(f.path, f.sha256) + ",";
  const std::string good(64, 'a');
  // The four backslashes become two in the JSON text and one in the decoded path, minimap/..\x.
  for (const auto* path : {"conf/other.json", "notes.txt", "../x", "/etc/passwd", "minimap/../../x",
                           "characterdata/1/../../../x", "characterdata/x/a", "minimap/..\\\\x"})
    list += file_json(path, good) + ",";
  list += file_json("minimap/new.png", client::sha256_hex("old new map")) + ",";
  // The last entry carries no comma, which keeps the joined list valid JSON.
  list += file_json("minimap/new.png", client::sha256_hex("new map"));
  server.script("GET", "/api/v1/lines/live/latest", reply(200, version_json(list)));

  auto run = sync_line(a->context);
  ASSERT_TRUE(run) << engine_error_text(run.error());
  EXPECT_EQ(outcome_to_json(run->outcome), R"({"outcome":"pulled","version":5,"from":"evil"})");
  auto after = before;
  after.push_back("minimap/new.png");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(tree(a->client.dir()), after);
  EXPECT_EQ(a->client.read("minimap/new.png"), "new map");
  EXPECT_EQ(a->client.read("minimap/Minimap_Color_2.png"), "second map");
  // A separate check, because tree() sees only what is below the client folder. "../x",
  // "minimap/../../x" and "characterdata/1/../../../x" would each resolve to this one sibling
  // path.
  EXPECT_FALSE(std::filesystem::exists(a->client.dir().parent_path() / "x"));
  auto now_synced = read_synced(a->context);
  ASSERT_TRUE(now_synced);
  std::vector<std::string> synced;
  for (const auto& f : now_synced->files) synced.push_back(f.path);
  // The entries left out are not recorded as synced, and the path listed twice appears once.
  EXPECT_EQ(synced,
            (std::vector<std::string>{"conf/clientoptions.json", "minimap/Minimap_Color_1.png",
                                      "minimap/Minimap_Color_2.png", "minimap/new.png"}));

  // Unchanged since, the next run does nothing.
  auto again = sync_line(a->context);
  // The scripted reply is still in force, so the unknown entries come back in this run too and
  // must not count as a difference.
  ASSERT_TRUE(again) << engine_error_text(again.error());
  EXPECT_EQ(again->outcome.kind, Outcome::Kind::Nothing);
}

// The entry is written by hand because file_json always sends a null compare, while here it must
// hold the options hash that matches the local file.
TEST_F(SyncWorld, AdoptedOptionsContentIsChecked) {
  auto a = computer("pc-a");
  const std::string raw = options_file("F1", "7");
  a->client.options(raw);
  // The digest is taken over the stripped options, the form kept in the backup, not over the raw
  // client file.
  const std::string content = client::strip_options(raw).value();
  const std::string sha = client::sha256_hex(content);
  const std::string compare = client::options_hash(content).value();
  server.script(
      "GET", "/api/v1/lines/live/latest",
      reply(200, version_json(R"({"path":"conf/clientoptions.json","sha256":")" + sha +
                              R"(","size":1,"modified":1,"compare":")" + compare + R"("})")));
  // This body is valid JSON with an options object, so the mismatch shows in the digest and not in
  // parsing.
  server.script("GET", "/api/v1/blobs/" + sha, reply(200, "{\"options\":{}}"));
  auto run = sync_line(a->context);
  ASSERT_FALSE(run);
  // Other content than the digest names is not the cloud's options file:
  // the check of its path fails, never as a lost connection.
  EXPECT_EQ(engine_error_text(run.error()),
            "conf/clientoptions.json: o conteúdo não confere com o backup");
  EXPECT_TRUE(std::holds_alternative<client::CoreError>(run.error()));
  EXPECT_EQ(a->state_file("synced.json"), "(absent)");
  EXPECT_EQ(a->state_file("options.json"), "(absent)");

  // The true content is adopted.
  server.script("GET", "/api/v1/blobs/" + sha, reply(200, content));
  // Only the blob reply has changed. The failed run wrote neither state file, so this one meets
  // the same version as a first sync.
  auto adopted = sync_line(a->context);
  ASSERT_TRUE(adopted) << engine_error_text(adopted.error());
  EXPECT_EQ(outcome_to_json(adopted->outcome), R"({"outcome":"adopted","version":5})");
  EXPECT_EQ(a->state_file("options.json"), content);
}

// The bodies fail at different depths: an array in place of the object, an id sent as a string,
// text that is not JSON, and a well-formed version whose file list holds the number 7.
TEST_F(SyncWorld, UndecodableLatestVersionEndsTheRun) {
  auto a = computer("pc-a");
  a->client.write("minimap/Minimap_Color_1.png", "map");
  for (std::string body :
       std::vector<std::string>{"[]", "{\"id\":\"5\"}", "not json", version_json("7")}) {
    server.script("GET", "/api/v1/lines/live/latest", reply(200, body));
    auto run = sync_line(a->context);
    ASSERT_FALSE(run) << body;
    EXPECT_TRUE(std::holds_alternative<api::ApiError>(run.error())) << body;
    EXPECT_TRUE(tree(a->state.dir()).empty()) << body;
  }
}

// The options file and the reply are both unreadable, so two errors compete and the request's must
// be the one returned.
TEST_F(SyncWorld, AFailedRequestIsTheAnswerEvenWhenTheScanFailsToo) {
  auto a = computer("pc-a");
  a->client.options("not json");
  server.script("GET", "/api/v1/lines/live/latest", reply(200, "not json"));
  auto both = sync_line(a->context);
  ASSERT_FALSE(both);
  EXPECT_TRUE(std::holds_alternative<api::ApiError>(both.error()))
      << engine_error_text(both.error());
  EXPECT_TRUE(tree(a->state.dir()).empty());

  // With the scripts gone the devserver answers for itself, which leaves the unreadable options
  // file as the only failure. Its error now surfaces as a CoreError.
  server.clear_scripts();
  auto scan_only = sync_line(a->context);
  ASSERT_FALSE(scan_only);
  EXPECT_TRUE(std::holds_alternative<client::CoreError>(scan_only.error()));
  EXPECT_TRUE(tree(a->state.dir()).empty());
}
