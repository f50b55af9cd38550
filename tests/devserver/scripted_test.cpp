// Scripted replies and the request log, through real HTTP.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>

#include "core/client/sha256.hpp"
#include "devserver/gzip.hpp"
#include "devserver/server.hpp"
#include "http_helpers.hpp"

namespace orvel::devserver {
namespace {

// g++ 12 warns on designated initializers that skip members, so replies are
// built field by field.
Scripted reply(int status, std::string body, bool once = false) {
  Scripted s;
  s.status = status;
  s.body = std::move(body);
  s.once = once;
  return s;
}

httplib::Client client_of(const Server& server) { return testing::patient_client(server.port()); }

class ScriptedTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start()); }
  httplib::Client client() { return client_of(server); }
  Server server;
};

TEST_F(ScriptedTest, ListensOnLoopbackAndRecordsRawRequests) {
  EXPECT_GT(server.port(), 0);
  EXPECT_EQ(server.url(), "http://127.0.0.1:" + std::to_string(server.port()));
  auto c = client();
  std::string big(3 << 20, 'x');
  auto r = c.Post("/api/v1/x%20y?q=fire%20%26%20ice&b=", {{"Authorization", "Bearer t"}}, big,
                  "application/json");
  ASSERT_TRUE(r);
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].path, "/api/v1/x%20y");
  EXPECT_EQ(log[0].query, "q=fire%20%26%20ice&b=");
  // Refused (no such route): only its size is kept.
  EXPECT_EQ(log[0].body_size, big.size());
  EXPECT_TRUE(log[0].body.empty());
  bool auth = false, library = false;
  for (const auto& [k, v] : log[0].headers) {
    auth |= k == "Authorization" && v == "Bearer t";
    library |= k == "REMOTE_ADDR";
  }
  EXPECT_TRUE(auth);
  EXPECT_FALSE(library);
  server.clear_requests();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ScriptedTest, ScriptWinsOverRouteAndOnceQueuesBeforeLasting) {
  server.script("GET", "/api/v1/me", reply(503, "first", true));
  Scripted html = reply(500, "<html>");
  html.headers = {{"Content-Type", "text/html"}};
  server.script("GET", "/api/v1/me", html);
  server.script("GET", "/api/v1/me", reply(409, "second", true));
  auto c = client();
  std::vector<std::pair<int, std::string>> seen;
  for (int i = 0; i < 4; ++i) {
    auto r = c.Get("/api/v1/me?ignored=1");
    ASSERT_TRUE(r);
    seen.emplace_back(r->status, r->body);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{
                      {503, "first"}, {409, "second"}, {500, "<html>"}, {500, "<html>"}}));
  server.clear_scripts();
  auto r = c.Get("/api/v1/me");
  ASSERT_TRUE(r);
  EXPECT_NE(r->body, "<html>");
}

TEST_F(ScriptedTest, GzipAndVerbatimHeaders) {
  const std::string body(1 << 20, 'a');
  Scripted gz = reply(200, body);
  gz.gzip = true;
  server.script("GET", "/plain-gzip", gz);
  // The test gives the encoding itself; the server must not add a second one.
  gz.headers = {{"Content-Encoding", "GZIP"}};
  server.script("GET", "/upper", gz);
  Scripted json = reply(200, "{\"a\":1}");
  json.headers = {{"Content-Type", "application/json"}};
  server.script("GET", "/json", json);
  auto c = client();
  httplib::Headers accept{{"Accept-Encoding", "gzip, br"}};

  auto r = c.Get("/plain-gzip", accept);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Content-Encoding"), "gzip");
  EXPECT_EQ(r->get_header_value_count("Content-Encoding"), 1u);
  EXPECT_EQ(gzip_decompress(r->body).value_or(""), body);

  r = c.Get("/upper", accept);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Content-Encoding"), "GZIP");
  EXPECT_EQ(gzip_decompress(r->body).value_or(""), body);

  // A client that accepts compression still gets the bytes as scripted.
  r = c.Get("/json", accept);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_header("Content-Encoding"));
  EXPECT_EQ(r->body, "{\"a\":1}");
}

// Bodies past the server's upload limits go both ways: the request reaches
// the route, which refuses it by size, and a scripted reply past them arrives
// whole. The limits are parameters, so this moves a few MiB, not 136 MiB.
TEST(LargeBodies, BothWaysPastTheServersLimits) {
  Options options;
  options.max_shot = 2u << 20;
  options.max_blob = 3u << 20;
  options.max_item = 3u << 20;
  Server server(options);
  ASSERT_TRUE(server.start());
  const std::string up(options.max_shot + (1u << 20), 'u');
  const std::string down(options.max_blob + (1u << 20), 'd');
  server.script("GET", "/big", reply(200, down));
  auto c = client_of(server);
  // The form type is what a client's default leaves on a raw upload.
  auto put = c.Put("/api/v1/blobs/x", up, "application/x-www-form-urlencoded");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 401);
  // Refused: its size is known, nothing of it is kept.
  EXPECT_EQ(server.requests().back().body_size, up.size());
  EXPECT_TRUE(server.requests().back().body.empty());

  testing::Api api(server.port());
  const std::string token = api.register_user("ana");
  ASSERT_FALSE(token.empty());
  const std::string blob(options.max_blob, 'b');
  struct Case {
    std::string path;
    std::string bytes;
    int status;
  };
  const Case cases[] = {
      {"blobs/" + client::sha256_hex(up) + "?kind=shot", up, 413},
      {"blobs/" + client::sha256_hex(blob + "b"), blob + "b", 413},
      {"market/blobs/" + client::sha256_hex(blob + "b"), blob + "b", 413},
      {"blobs/" + client::sha256_hex(blob), blob, 200},  // at the limit
  };
  for (const auto& k : cases) {
    auto a = api.put_raw(k.path, k.bytes, token);
    EXPECT_EQ(a.status, k.status) << k.path << " " << k.bytes.size();
    if (k.status == 413) {
      EXPECT_EQ(a.error(), "too_large") << k.path;
    }
    // As sent, even when the route took the body over; kept only when accepted.
    const Recorded seen = server.requests().back();
    EXPECT_EQ(seen.body_size, k.bytes.size());
    EXPECT_EQ(seen.body, k.status == 200 ? k.bytes.substr(0, kMaxRecordedBody) : "");
  }

  server.script("PUT", "/api/v1/blobs/y", reply(200, ""));
  const std::string kept(1u << 20, 'k');
  ASSERT_TRUE(c.Put("/api/v1/blobs/y", kept, "application/octet-stream"));
  EXPECT_EQ(server.requests().back().body, kept.substr(0, orvel::devserver::kMaxRecordedBody));
  auto big = c.Get("/big");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->body.size(), down.size());
}

TEST_F(ScriptedTest, DelayHoldsOnlyItsOwnRequest) {
  Scripted slow = reply(200, "late");
  slow.delay = std::chrono::milliseconds(300);
  server.script("GET", "/slow", slow);
  auto start = std::chrono::steady_clock::now();
  auto c = client();
  auto r = c.Get("/slow");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "late");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

// A held request waits until released while others go through; a stop
// lets go of what is still held instead of waiting for it forever.
TEST_F(ScriptedTest, HeldRequestsWaitForReleaseAndStopLetsThemGo) {
  server.script("PUT", "/up", reply(200, "done"));
  server.hold("PUT", "/up");
  auto held =
      std::async(std::launch::async, [this] { return client().Put("/up", "x", "text/plain"); });
  ASSERT_TRUE(server.wait_held(1, std::chrono::minutes(1)));
  auto other = client().Get("/api/v1/none");  // another route is not held
  ASSERT_TRUE(other);
  EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  server.release();
  auto r = held.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "done");
  EXPECT_FALSE(server.wait_held(1, std::chrono::milliseconds(0)));
  EXPECT_TRUE(client().Put("/up", "x", "text/plain"));  // released: no longer held

  server.hold("PUT", "/up");
  auto stuck =
      std::async(std::launch::async, [this] { return client().Put("/up", "x", "text/plain"); });
  ASSERT_TRUE(server.wait_held(1, std::chrono::minutes(1)));
  server.stop();  // returns: the held request no longer keeps its worker
  stuck.wait();   // answered or cut off, but not left waiting
}

TEST(ServerLifecycle, StopsAndRestartsOnTheSamePort) {
  Server server;
  ASSERT_TRUE(server.start());
  int port = server.port();
  server.stop();
  EXPECT_FALSE(httplib::Client("127.0.0.1", port).Get("/"));
  Server again;
  ASSERT_TRUE(again.start(port));
  EXPECT_TRUE(testing::patient_client(port).Get("/"));
}

}  // namespace
}  // namespace orvel::devserver
