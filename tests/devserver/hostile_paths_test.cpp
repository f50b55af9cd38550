// The local server refuses the paths a client never sends, with the same
// rule as the client.
#include "tests/fixtures/hostile_paths.hpp"

#include <gtest/gtest.h>

#include "core/client/sha256.hpp"
#include "http_helpers.hpp"

namespace orvel::devserver {
namespace {

using testing::Api;

// Sends each bad path to three endpoints in bodies that are otherwise acceptable, so that the path
// alone can cause the refusal.
TEST(DevserverHostilePaths, VersionsMarketAndScreenshotsRefuseThem) {
  Server server;
  ASSERT_TRUE(server.start());
  Api http(server.port());
  std::string token = http.register_user("owner");
  auto p = http.call("POST", "profiles", {{"name", "main"}, {"copy_from", nullptr}}, token);
  ASSERT_EQ(p.status, 200);
  const std::string bytes = "content";
  const std::string sha = client::sha256_hex(bytes);
  // The content is stored for both the account and the market beforehand; otherwise a refusal
  // could come from a missing blob and say nothing about the path.
  ASSERT_EQ(http.put_raw("blobs/" + sha, bytes, token).status, 200);
  ASSERT_EQ(http.put_raw("market/blobs/" + sha, bytes, token).status, 200);

  auto file = [&](std::string_view path) {
    return json::Value{{"path", std::string(path)},
                       {"sha256", sha},
                       {"size", bytes.size()},
                       {"modified", 5},
                       {"compare", nullptr}};
  };
  auto version = [&](std::string_view path) {
    json::Value body = {{"profile", p.body["id"]},         {"files", {file(path)}},
                        {"changes", json::Value::array()}, {"reason", "change"},
                        {"client_version", "1.0"},         {"os", "linux"},
                        {"restored_from", nullptr}};
    return http.call("POST", "lines/live/versions", body, token);
  };
  // Market entries carry only path, digest and size, so this body does not reuse the file helper.
  auto market = [&](std::string_view path) {
    json::Value body = {
        {"name", "set"},
        {"description", "d"},
        {"level_min", 1},
        {"level_max", 2},
        {"vocations", {"knight"}},
        {"tags", {"hunt"}},
        {"client_version", "14.0"},
        {"parts", {"minimap"}},
        {"files", {{{"path", std::string(path)}, {"sha256", sha}, {"size", bytes.size()}}}},
        {"os", "linux"}};
    return http.call("POST", "market", body, token);
  };
  auto shots = [&](std::string_view path) {
    return http.call("POST", "lines/live/shots", {{"shots", {file(path)}}}, token);
  };

  // The shared list is copied into a vector so that more paths can be added. The views point at
  // constants that outlive the loop.
  auto paths = std::vector<std::string_view>(std::begin(fixtures::kHostilePaths),
                                             std::end(fixtures::kHostilePaths));
  // Safe by the rule but not a client file.
  for (std::string_view p : {"etc/passwd", "minimap/sub/a.png", "characterdata/x/a.json"})
    paths.push_back(p);
  for (auto path : paths) {
    auto v = version(path);
    EXPECT_EQ(v.status, 400) << path;
    EXPECT_EQ(v.error(), "invalid") << path;
    EXPECT_EQ(market(path).status, 400) << path;
    EXPECT_EQ(shots(path).status, 400) << path;
  }
  // Screenshots follow a narrower rule: no subfolder below screenshots, and no other client file,
  // not even the minimap path that a version accepts below.
  EXPECT_EQ(shots("screenshots/sub/a.png").status, 400);
  EXPECT_EQ(shots("minimap/a.png").status, 400);

  // The control case: the same bodies pass once the path is good, which shows that the refusals
  // above came from the path.
  EXPECT_EQ(version("minimap/a.png").status, 200);
  EXPECT_EQ(market("minimap/a.png").status, 200);
}

}  // namespace
}  // namespace orvel::devserver
