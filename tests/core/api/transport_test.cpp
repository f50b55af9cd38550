#include "core/api/transport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/api/call_cancel.hpp"
#include "core/api/version.hpp"
#include "core/json/write.hpp"
#include "devserver/gzip.hpp"
#include "devserver/server.hpp"
#include "tests/core/api/scripted.hpp"
#include "tests/support/loopback_listener.hpp"

using namespace orvel;
using namespace orvel::api;
using namespace orvel::api::test_support;

namespace {

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    client = api_client_new(server.url() + "/", "tok");
  }

  devserver::Server server;
  ApiClient client;
};

}  // namespace

TEST_F(Transport, ReplyTable) {
  struct Row {
    int status;
    std::string body;
    std::string result;  // "ok <json>" or the failure's fields
  };
  const Row rows[] = {
      {204, "", "ok null"},
      {200, "<html>", "ok null"},
      {200, R"({"a":1,"b":2,"a":3})", R"(ok {"a":3,"b":2})"},
      {503, "", "Network HTTP 503"},
      {502, R"({"error":"","detail":"x"})", "Network HTTP 502"},
      {504, "<html>gateway</html>", "Network HTTP 504"},
      {503, R"({"error":"maintenance","detail":"soon"})", "Http maintenance|soon|503"},
      {500, "<html><body>oops</body></html>", "Http http||500"},
      {400, R"({"error":""})", "Http http||400"},
      {400, R"({"error":5,"detail":"d"})", "Http http|d|400"},
      {400, R"({"error":null})", "Http http||400"},
      {400, R"({"error":"bad","detail":5})", "Http bad||400"},
      {400, R"(["error","x"])", "Http http||400"},
      {409, R"({"error":"name_taken"})", "Http name_taken||409"},
      {401, R"({"error":"unauthorized","detail":""})", "Http unauthorized||401"},
      {304, "", "Http http||304"},
  };
  for (const auto& row : rows) {
    server.script("POST", "/api/v1/t", reply(row.status, row.body));
    auto r = post_json(client, "t", json::Value::object());
    std::string got = r ? "ok " + json::write(*r) : describe(r.error());
    EXPECT_EQ(got, row.result) << row.status << " " << row.body;
  }
  server.script("GET", "/api/v1/t", reply(409, R"({"error":"name_taken"})"));
  EXPECT_EQ(get_json(client, "t").error().text(), "name_taken (HTTP 409)");
  server.script("GET", "/api/v1/t", reply(503));
  EXPECT_EQ(get_json(client, "t").error().text(), "rede: HTTP 503");
}

TEST_F(Transport, RecordsFromReplies) {
  server.script("GET", "/api/v1/versions/1", reply(200));
  auto empty = get_version_at(client, "versions/1");
  ASSERT_FALSE(empty);
  EXPECT_EQ(describe(empty.error()), "Decode invalid type: null, expected struct Version");
  EXPECT_EQ(empty.error().text(),
            "resposta inesperada: invalid type: null, expected struct Version");

  // A record followed by a NUL and more text is no record.
  server.script("POST", "/api/v1/login",
                reply(200, std::string(R"({"user":"Ana","token":"t1"})") + '\0' + "{}"));
  auto nul = post_for_login(client, "login", json::Value::object());
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().kind, ApiError::Kind::Decode);

  server.script("POST", "/api/v1/login", reply(200, R"({"user":"Ana","token":"t1"})"));
  auto login = post_for_login(client, "login", json::Value::object());
  ASSERT_TRUE(login);
  EXPECT_EQ(login->token, "t1");

  // Over 10 MiB of valid JSON: null for a value, Decode for a record.
  std::string big = R"({"name":")" + std::string(11 * 1024 * 1024, 'a') + R"("})";
  server.script("GET", "/api/v1/big", reply(200, big));
  auto value = get_json(client, "big");
  ASSERT_TRUE(value);
  EXPECT_TRUE(value->is_null());
  server.script("POST", "/api/v1/characters/check", reply(200, big));
  auto record = post_for_verification(client, "characters/check", json::Value::object());
  ASSERT_FALSE(record);
  EXPECT_EQ(describe(record.error()), "Decode invalid type: null, expected struct Verification");

  server.script("GET", "/api/v1/shots-filter", reply(200, R"({"skip_events":["death"]})"));
  auto reply = send(client, Request{Method::Get, "shots-filter", {}, {}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(read_shots_filter(*reply)->skip_events.at(0), "death");
}

TEST_F(Transport, RequestBytes) {
  server.script("POST", "/api/v1/a", reply(200, "{}"));
  server.script("PUT", "/api/v1/blobs/x", reply(204));
  server.script("GET", "/api/v1/me", reply(200, "{}"));
  json::Value body = json::Value::object();
  body["z"] = "é";
  body["a"] = nullptr;
  body["m"] = json::Value::array({1, 2.5});
  ASSERT_TRUE(post_json(client, "a", body));
  ASSERT_TRUE(send(client, Request{Method::Post, "a", {}, {}}));
  ASSERT_TRUE(
      send(client,
           Request{Method::Put, "blobs/x?kind=shot", Raw{std::string_view("\0\x01raw", 5)}, {}}));
  // An empty raw body is sent as empty, not read from anywhere else.
  ASSERT_TRUE(send(client, Request{Method::Put, "blobs/x", Raw{}, {}}));
  ApiClient slashes = api_client_new(server.url() + "///", std::nullopt);
  ASSERT_TRUE(get_json(slashes, "me?profile=3"));
  EXPECT_EQ(api_client_new("///", std::nullopt).base, "");
  ApiClient empty_token = api_client_new(server.url(), "");
  ASSERT_TRUE(get_json(empty_token, "me"));

  auto log = server.requests();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[3].body, "");
  log.erase(log.begin() + 3);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].path, "/api/v1/a");
  EXPECT_EQ(log[0].body, "{\"z\":\"\xc3\xa9\",\"a\":null,\"m\":[1,2.5]}");
  EXPECT_EQ(header(log[0], "Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(header(log[0], "Authorization"), "Bearer tok");
  EXPECT_EQ(header(log[0], "User-Agent"), "orvelbackup/0.1.0");
  EXPECT_EQ(header(log[0], "Accept-Encoding"), "(none)");
  EXPECT_EQ(log[1].body, "{}");
  EXPECT_EQ(log[2].method, "PUT");
  EXPECT_EQ(log[2].query, "kind=shot");
  EXPECT_EQ(log[2].body, std::string("\0\x01raw", 5));
  EXPECT_EQ(header(log[2], "Content-Type"), "(none)");
  EXPECT_EQ(header(log[2], "Expect"), "(none)");
  EXPECT_EQ(log[3].path, "/api/v1/me");
  EXPECT_EQ(log[3].query, "profile=3");
  EXPECT_EQ(log[3].body, "");
  EXPECT_EQ(header(log[3], "Authorization"), "(none)");
  // "Bearer " and nothing after it (the server may trim the blank).
  std::string bare = header(log[4], "Authorization");
  EXPECT_TRUE(bare == "Bearer " || bare == "Bearer") << bare;
}

TEST_F(Transport, ServerAddressMustProtectSecrets) {
  const std::string refused[] = {
      "http://10.1.2.3:8080",
      "http://example.invalid",
      "http://127.0.0.1@example.invalid",
      "http://127.0.0.1.example.invalid",
      "ftp://127.0.0.1",
      "file:///etc",
      "127.0.0.1:8080",
      "",
      "ftp://user:secret@127.0.0.1",
  };
  for (const auto& base : refused) {
    auto r = get_json(api_client_new(base, "secret"), "me");
    ASSERT_FALSE(r) << base;
    EXPECT_EQ(r.error().kind, ApiError::Kind::Network) << base;
    EXPECT_EQ(r.error().message.find("secret"), std::string::npos);
  }
  EXPECT_EQ(get_json(api_client_new("http://example.invalid", "t"), "me").error().message,
            "o servidor precisa usar https:// (http:// só para este computador)");

  server.script("GET", "/api/v1/me", reply(200, "1"));
  const std::string port = std::to_string(server.port());
  for (const auto& base : {"http://LOCALHOST:" + port, "http://127.0.0.1:" + port})
    EXPECT_TRUE(get_json(api_client_new(base, "t"), "me")) << base;
  // A proxy named by the environment never carries a plain-http request.
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  EXPECT_TRUE(get_json(api_client_new(server.url(), "t"), "me"));
  ::unsetenv("http_proxy");
  // https to a plain-HTTP server fails in TLS: a network failure, not a reply.
  auto tls = get_json(api_client_new("https://127.0.0.1:" + port, "t"), "me");
  ASSERT_FALSE(tls);
  EXPECT_EQ(tls.error().kind, ApiError::Kind::Network);

  // A token from outside cannot add headers of its own.
  auto injected = get_json(api_client_new(server.url(), "t\r\nX-Evil: 1"), "me");
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().kind, ApiError::Kind::Network);
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(Transport, Downloads) {
  const std::string content = "settings \x01\x02 bytes";
  struct Row {
    Scripted reply;
    std::string result;
  };
  std::vector<Row> rows = {
      {reply(200, content), "ok " + content},
      {gzipped(reply(200, content)), "ok " + content},
      // Only the exact word, as the first coding, means gzip.
      {reply(200, devserver::gzip_compress(content), {{"Content-Encoding", "GZIP"}}),
       "ok " + devserver::gzip_compress(content)},
      {reply(200, devserver::gzip_compress(content), {{"Content-Encoding", "gzip, identity"}}),
       "ok " + devserver::gzip_compress(content)},
      {reply(200, devserver::gzip_compress(content),
             {{"Content-Encoding", "identity"}, {"Content-Encoding", "gzip"}}),
       "ok " + devserver::gzip_compress(content)},
      {reply(200, devserver::gzip_compress(content),
             {{"Content-Encoding", "gzip"}, {"Content-Encoding", "identity"}}),
       "ok " + content},
      {reply(200, "\x1f\x8b not gzip", {{"Content-Encoding", "gzip"}}), "Decode"},
      {reply(200, devserver::gzip_compress(content).substr(0, 12), {{"Content-Encoding", "gzip"}}),
       "Decode"},
      // Only 200 carries content: an empty 2xx must not pass for a blob.
      {reply(204), "Http http||204"},
      {reply(206, R"({"error":"partial"})"), "Http partial||206"},
      {reply(404, R"({"error":"not_found","detail":"blob"})"), "Http not_found|blob|404"},
      {reply(503), "Network HTTP 503"},
  };
  for (auto& row : rows) {
    server.script("GET", "/api/v1/blobs/b", row.reply);
    auto r = get_bytes(client, "blobs/b");
    std::string got = r ? "ok " + *r : describe(r.error());
    if (row.result == "Decode") got = got.substr(0, 6);
    EXPECT_EQ(got, row.result) << row.reply.status << " " << row.reply.body.size();
  }
  auto log = server.requests();
  EXPECT_EQ(header(log.at(0), "Accept-Encoding"), "gzip");
  EXPECT_EQ(log.at(0).method, "GET");
}

TEST_F(Transport, DownloadCaps) {
  // A small body that inflates past the cap gives exactly the cap.
  server.script("GET", "/api/v1/bomb",
                reply(200, devserver::gzip_compress(std::string(80 * 1024 * 1024, '\0')),
                      {{"Content-Encoding", "gzip"}}));
  auto bomb = get_bytes(client, "bomb");
  ASSERT_TRUE(bomb) << bomb.error().text();
  EXPECT_EQ(bomb->size(), 73'400'320u);

  server.script("GET", "/api/v1/huge", reply(200, std::string(kDownloadCap + 1, 'x')));
  auto huge = get_bytes(client, "huge");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind, ApiError::Kind::Network);

  server.script("GET", "/api/v1/full", reply(200, std::string(kDownloadCap, 'x')));
  auto full = get_bytes(client, "full");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), kDownloadCap);
}

TEST_F(Transport, TimeLimits) {
  AgentOptions quick;
  quick.total = std::chrono::milliseconds(300);
  quick.low_speed_time = std::chrono::seconds(5);
  ApiClient c = api_client_new(server.url(), "t", quick);
  server.script("GET", "/api/v1/slow", delayed(reply(200, "{}"), 900));
  auto json_call = get_json(c, "slow");
  ASSERT_FALSE(json_call);
  EXPECT_EQ(describe(json_call.error()), "Timeout tempo esgotado: 300 ms");
  // A blob keeps going past the total limit while it makes progress.
  auto blob = get_bytes(c, "slow");
  ASSERT_TRUE(blob) << blob.error().text();
  EXPECT_EQ(*blob, "{}");
  server.script("PUT", "/api/v1/blobs/s", delayed(reply(204), 900));
  EXPECT_TRUE(send(c, Request{Method::Put, "blobs/s", Raw{"data"}, {}}));
}

TEST(TimeLimits, AStalledTransferStopsInTime) {
  using namespace std::chrono_literals;
  AgentOptions quick;
  quick.total = 500ms;
  quick.low_speed_time = 1s;
  struct Row {
    std::string start;
    bool blob;
    std::string failure;
    std::chrono::milliseconds least;
  };
  const Row rows[] = {
      // Status, headers and a few bytes, then nothing: a blob has no total
      // limit, its low-speed limit ends it.
      {"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nabc", true,
       "Timeout menos de 1024 bytes por segundo durante 1 s", 1000ms},
      // Not even a status: a JSON call's total limit.
      {"", false, "Timeout tempo esgotado: 500 ms", 500ms},
  };
  for (const auto& row : rows) {
    RawHttpServer server({{std::chrono::milliseconds(0), row.start}}, RawHttpServer::End::Keep);
    ApiClient c = api_client_new(server.url(), "t", quick);
    auto begun = std::chrono::steady_clock::now();
    std::optional<ApiError> error;
    if (row.blob) {
      if (auto r = get_bytes(c, "blobs/b"); !r) error = r.error();
    } else {
      if (auto r = get_json(c, "me"); !r) error = r.error();
    }
    auto took = std::chrono::steady_clock::now() - begun;
    ASSERT_TRUE(error) << row.failure;
    EXPECT_EQ(describe(*error), row.failure);
    EXPECT_GE(took, row.least) << row.failure;
    EXPECT_LT(took, 30s) << row.failure;
  }
  // A server that is not there is no connection, not a server that took
  // the request and does not answer.
  devserver::Server gone;
  ASSERT_TRUE(gone.start());
  const std::string url = gone.url();
  gone.stop();
  auto refused = get_json(api_client_new(url, "t", quick), "me");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ApiError::Kind::Network);
  EXPECT_FALSE(refused.error().timed_out) << refused.error().message;
}

// A body that ends before its framing says it is whole is never content.
// Where libsoup ends a body early without an error (a chunk size it cannot
// read), only the digest of a blob can tell: framing_test.cpp.
TEST(LyingFraming, ADownloadIsWholeOrAFailure) {
  using End = RawHttpServer::End;
  const std::string content = "settings \x01\x02 bytes";
  const std::string packed = devserver::gzip_compress(content);
  const std::string head = "HTTP/1.1 200 OK\r\n";
  const std::string chunked = head + "Transfer-Encoding: chunked\r\n";
  const std::string good_chunks = "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  auto hex = [](std::size_t n) {
    char b[20];
    std::snprintf(b, sizeof b, "%zx", n);
    return std::string(b);
  };
  struct Row {
    std::string name;
    std::string reply;
    End end;
    std::string result;  // a failure's kind alone where its text is the HTTP client's
  };
  const std::vector<Row> rows = {
      {"good chunked", chunked + "\r\n" + good_chunks, End::Keep, "ok hello world"},
      {"good chunked, then closed", chunked + "Connection: close\r\n\r\n" + good_chunks, End::Close,
       "ok hello world"},
      {"good gzip",
       head + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(packed.size()) +
           "\r\n\r\n" + packed,
       End::Keep, "ok " + content},
      {"good chunked gzip",
       chunked + "Content-Encoding: gzip\r\n\r\n" + hex(packed.size()) + "\r\n" + packed +
           "\r\n0\r\n\r\n",
       End::Keep, "ok " + content},
      // An empty body is no gzip stream.
      {"empty gzip", head + "Content-Encoding: gzip\r\nContent-Length: 0\r\n\r\n", End::Keep,
       "Decode unexpected end of gzip stream"},
      {"truncated gzip",
       head + "Content-Encoding: gzip\r\nContent-Length: 12\r\n\r\n" + packed.substr(0, 12),
       End::Keep, "Decode unexpected end of gzip stream"},
      // A connection that ends at a chunk boundary, before the last chunk,
      // looks to libsoup like a good end; gzip's own end still tells.
      {"chunked gzip cut at a chunk boundary",
       chunked + "Connection: close\r\nContent-Encoding: gzip\r\n\r\n8\r\n" + packed.substr(0, 8) +
           "\r\n",
       End::Close, "Decode unexpected end of gzip stream"},
      {"Content-Length past the body", head + "Content-Length: 100\r\n\r\nshort", End::Close,
       "Network Connection terminated unexpectedly"},
      {"reset mid-body", head + "Content-Length: 100000\r\n\r\n" + std::string(5000, 'x'),
       End::Reset, "Network"},
      {"reset mid-chunk", chunked + "\r\n1000\r\n" + std::string(100, 'x'), End::Reset, "Network"},
  };
  for (const auto& row : rows) {
    RawHttpServer server({{std::chrono::milliseconds(0), row.reply}}, row.end);
    ApiClient c = api_client_new(server.url(), "t");
    auto r = get_bytes(c, "blobs/b");
    std::string got = r ? "ok " + *r : describe(r.error());
    if (row.result == "Network") got = got.substr(0, 7);
    EXPECT_EQ(got, row.result) << row.name;
  }
}

TEST_F(Transport, OneClientFromManyThreads) {
  server.script("GET", "/api/v1/me", delayed(reply(200, R"({"n":1})"), 5));
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto r = get_json(client, "me");
        if (r && r->is_object()) ++good;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 80);
}

// A page call's request that waits its turn for a connection ends as soon
// as its call is given up, not at its connect limit; the turn it never had
// goes to the next request.
TEST_F(Transport, ARequestWaitingItsTurnEndsWhenItsCallIsGivenUp) {
  AgentOptions one;
  one.page_call_connections = 1;
  one.connect = std::chrono::seconds(120);
  ApiClient c = api_client_new(server.url(), "t", one);
  server.script("GET", "/api/v1/me", reply(200, "{}"));
  server.hold("GET", "/api/v1/me");
  std::thread holder([&] {
    PageCallConnections page;
    EXPECT_TRUE(get_json(c, "me"));
  });
  ASSERT_TRUE(server.wait_held(1, std::chrono::seconds(30)));
  auto cancel = std::make_shared<CallCancel>();
  std::optional<ApiError> waited;
  std::thread waiter([&] {
    PageCallConnections page;
    CancelScope scope(cancel);
    if (auto r = get_json(c, "me"); !r) waited = r.error();
  });
  // Long enough for the request to be waiting; it ends either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  cancel->cancel();
  waiter.join();
  ASSERT_TRUE(waited);
  EXPECT_EQ(describe(*waited), "Network a página desistiu da chamada");
  server.release();
  holder.join();
  EXPECT_EQ(server.requests().size(), 1u);
  PageCallConnections page;
  EXPECT_TRUE(get_json(c, "me"));
}

// A request whose call is given up while its reply's body is on its way
// fails as given up: the part of the body that came is no reply.
TEST(GivenUp, ARequestGivenUpWhileItsBodyIsReadHasNoReply) {
  RawHttpServer raw(
      {{std::chrono::milliseconds(0), "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"id\":1,"}},
      RawHttpServer::End::Keep);
  ApiClient c = api_client_new(raw.url(), "t");
  auto cancel = std::make_shared<CallCancel>();
  std::optional<std::expected<json::Value, ApiError>> got;
  std::thread reader([&] {
    CancelScope scope(cancel);
    got = get_json(c, "me");
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (raw.accepted() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The head is read by then, and the body is awaited.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  cancel->cancel();
  reader.join();
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got) << json::write(**got);
  EXPECT_EQ(describe(got->error()), "Network a página desistiu da chamada");
}
