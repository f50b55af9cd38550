// Downloads against a raw server: every valid HTTP/1.1 framing of a blob
// arrives whole, on a fresh connection and on a kept one, and no reply
// whose framing lies comes back as content, whatever the HTTP client made
// of it and however late its rest arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/api/lines.hpp"
#include "core/api/market.hpp"
#include "core/client/sha256.hpp"
#include "devserver/gzip.hpp"
#include "tests/core/api/scripted.hpp"
#include "tests/support/loopback_listener.hpp"

using namespace orvel;
using namespace orvel::api;
using namespace std::chrono_literals;

namespace blob_framing {
namespace {

using End = RawHttpServer::End;
using Reply = RawHttpServer::Reply;

const std::string kContent = "hello world";
const std::string kSha = client::sha256_hex(kContent);
// A content that came and is not the one its digest names: told as such,
// never as a lost connection.
const std::string kMismatch = "NotTheContent";

std::string hex(std::size_t n) {
  char b[20];
  std::snprintf(b, sizeof b, "%zx", n);
  return b;
}

Reply at_once(std::string bytes) { return {{0ms, std::move(bytes)}}; }

const std::string kHead = "HTTP/1.1 200 OK\r\n";
const std::string kChunked = kHead + "Transfer-Encoding: chunked\r\n";
const std::string kChunks = "5\r\nhello\r\n6\r\n world\r\n";  // the last chunk not yet
const std::string kPlain = kHead + "Content-Length: 11\r\n\r\n" + kContent;

struct Row {
  std::string name;
  Reply reply;
  End end;
};

ApiClient client_of(const RawHttpServer& server) { return api_client_new(server.url(), "t"); }

std::string describe(const AddressedError& e) {
  if (const auto* api = std::get_if<ApiError>(&e)) return test_support::describe(*api);
  return kMismatch;
}

std::string outcome(const std::expected<std::string, AddressedError>& r) {
  return r ? "ok " + *r : describe(r.error());
}

}  // namespace

TEST(BlobFraming, EveryValidFramingArrivesWholeOnAFreshAndAKeptConnection) {
  const std::string packed = devserver::gzip_compress(kContent);
  const std::vector<Row> rows = {
      {"Content-Length", at_once(kPlain), End::Keep},
      {"Content-Length, closing",
       at_once(kHead + "Connection: close\r\nContent-Length: 11\r\n\r\n" + kContent), End::Close},
      {"until the connection closes", at_once(kHead + "Connection: close\r\n\r\n" + kContent),
       End::Close},
      {"chunked", at_once(kChunked + "\r\n" + kChunks + "0\r\n\r\n"), End::Keep},
      {"chunked, closing", at_once(kChunked + "Connection: close\r\n\r\n" + kChunks + "0\r\n\r\n"),
       End::Close},
      {"chunked, then a close without Connection: close",
       at_once(kChunked + "\r\n" + kChunks + "0\r\n\r\n"), End::Close},
      {"a stray CRLF after the last chunk", at_once(kChunked + "\r\n" + kChunks + "0\r\n\r\n\r\n"),
       End::Keep},
      {"a stray CRLF after the last chunk, then a close",
       at_once(kChunked + "\r\n" + kChunks + "0\r\n\r\n\r\n"), End::Close},
      {"one trailer field", at_once(kChunked + "\r\n" + kChunks + "0\r\nX-T: 1\r\n\r\n"),
       End::Keep},
      {"two trailer fields", at_once(kChunked + "\r\n" + kChunks + "0\r\nX-T: 1\r\nX-U: 2\r\n\r\n"),
       End::Keep},
      {"two trailer fields, closing",
       at_once(kChunked + "Connection: close\r\n\r\n" + kChunks + "0\r\nX-T: 1\r\nX-U: 2\r\n\r\n"),
       End::Close},
      {"a trailer in pieces",
       {{0ms, kChunked + "\r\n" + kChunks + "0\r\nX-"},
        {50ms, "T: 1\r\nX-U"},
        {50ms, ": 2\r\n"},
        {300ms, "\r\n"}},
       End::Keep},
      {"one byte at a time",
       RawHttpServer::bytewise(kChunked + "\r\n" + kChunks + "0\r\nX-T: 1\r\n\r\n", 1ms),
       End::Keep},
      {"a 103 before the reply",
       at_once("HTTP/1.1 103 Early Hints\r\nLink: </a>; rel=preload\r\n\r\n" + kPlain), End::Keep},
      {"chunk extensions",
       at_once(kChunked + "\r\n5;name=value\r\nhello\r\n6;x;y=\"z\"\r\n world\r\n0;end\r\n\r\n"),
       End::Keep},
      {"gzip",
       at_once(kHead + "Content-Encoding: gzip\r\nContent-Length: " +
               std::to_string(packed.size()) + "\r\n\r\n" + packed),
       End::Keep},
      {"chunked gzip",
       at_once(kChunked + "Content-Encoding: gzip\r\n\r\n" + hex(packed.size()) + "\r\n" + packed +
               "\r\n0\r\nX-T: 1\r\n\r\n"),
       End::Keep},
  };
  for (const auto& row : rows) {
    {
      // Fresh: the row is the connection's first reply; a second download
      // then takes whatever connection the first left.
      RawHttpServer server(row.reply, row.end);
      ApiClient c = client_of(server);
      EXPECT_EQ(outcome(get_blob(c, kSha)), "ok " + kContent) << row.name << ", fresh";
      EXPECT_EQ(outcome(get_blob(c, kSha)), "ok " + kContent) << row.name << ", after it";
    }
    {
      // Kept: the row comes on the connection of a plain reply before it.
      RawHttpServer server(row.reply, row.end, at_once(kPlain));
      ApiClient c = client_of(server);
      ASSERT_EQ(outcome(get_blob(c, kSha)), "ok " + kContent) << row.name;
      EXPECT_EQ(outcome(get_blob(c, kSha)), "ok " + kContent) << row.name << ", kept";
      EXPECT_EQ(server.accepted(), 1) << row.name;
      EXPECT_EQ(outcome(get_blob(c, kSha)), "ok " + kContent) << row.name << ", after it";
    }
  }
}

TEST(BlobFraming, NoLyingReplyComesBackAsContent) {
  const std::string packed = devserver::gzip_compress(kContent);
  struct Lie {
    Row row;
    std::string failure;  // "Network" alone where the text is the HTTP client's
  };
  std::vector<Lie> lies;
  // libsoup takes these for the last chunk and ends the body with no error,
  // the rest of the reply sent at once or well after.
  for (const std::string size : {"-1", "zz", "10000000000000000"}) {
    lies.push_back(
        {{"chunk size " + size,
          at_once(kChunked + "\r\n" + size + "\r\n" + kContent + "\r\n0\r\n\r\n"), End::Keep},
         kMismatch});
    lies.push_back(
        {{"chunk size " + size + " after a good chunk, the rest 300 ms late",
          {{0ms, kChunked + "\r\n5\r\nhello\r\n" + size + "\r\n world\r\n"}, {300ms, "0\r\n\r\n"}},
          End::Keep},
         kMismatch});
    lies.push_back({{"chunk size " + size + ", then a close",
                     at_once(kChunked + "Connection: close\r\n\r\n" + size + "\r\n" + kContent +
                             "\r\n0\r\n\r\n"),
                     End::Close},
                    kMismatch});
  }
  const std::vector<Lie> more = {
      {{"Content-Length past the body", at_once(kHead + "Content-Length: 100\r\n\r\n" + kContent),
        End::Close},
       "Network"},
      {{"Content-Length past the body, reset",
        at_once(kHead + "Content-Length: 100\r\n\r\n" + kContent), End::Reset},
       "Network"},
      // Cut where a chunk could end, the body ends with no error from the
      // HTTP client: only its digest tells that it is not the content.
      {{"chunked, cut at a chunk boundary", at_once(kChunked + "\r\n5\r\nhello\r\n"), End::Close},
       kMismatch},
      {{"chunked, cut after a chunk size", at_once(kChunked + "\r\n5\r\nhello\r\n6\r\n"),
        End::Close},
       "Network"},
      {{"chunked, cut inside a chunk", at_once(kChunked + "\r\n5\r\nhello\r\n6\r\n wo"),
        End::Close},
       "Network"},
      {{"chunked, cut inside a chunk, reset", at_once(kChunked + "\r\n5\r\nhello\r\n6\r\n wo"),
        End::Reset},
       "Network"},
      {{"other bytes of the right length", at_once(kHead + "Content-Length: 11\r\n\r\nHELLO WORLD"),
        End::Keep},
       kMismatch},
      {{"gzip of other bytes",
        at_once(kHead + "Content-Encoding: gzip\r\nContent-Length: " +
                std::to_string(devserver::gzip_compress("HELLO WORLD").size()) + "\r\n\r\n" +
                devserver::gzip_compress("HELLO WORLD")),
        End::Keep},
       kMismatch},
      // Cut framing around gzip content is the network's fault, not the
      // content's: a stream that stops short is not the content either.
      {{"gzip in a lying chunk",
        at_once(kChunked + "Content-Encoding: gzip\r\n\r\n8\r\n" + packed.substr(0, 8) +
                "\r\n-1\r\n" + packed.substr(8) + "\r\n0\r\n\r\n"),
        End::Keep},
       kMismatch},
      {{"chunked gzip cut at a chunk boundary",
        at_once(kChunked + "Content-Encoding: gzip\r\n\r\n8\r\n" + packed.substr(0, 8) + "\r\n"),
        End::Close},
       kMismatch},
  };
  lies.insert(lies.end(), more.begin(), more.end());
  for (const auto& [row, failure] : lies) {
    for (bool kept : {false, true}) {
      RawHttpServer server(row.reply, row.end,
                           kept ? std::optional<Reply>(at_once(kPlain)) : std::nullopt);
      ApiClient c = client_of(server);
      if (kept) {
        ASSERT_EQ(outcome(get_blob(c, kSha)), "ok " + kContent) << row.name;
      }
      std::string got = outcome(get_blob(c, kSha));
      if (failure == "Network") got = got.substr(0, 7);
      EXPECT_EQ(got, failure) << row.name << (kept ? ", kept" : ", fresh");
    }
  }
}

// The market's downloads are checked the same way, the streamed one too:
// it has handed the pieces on by the time it fails, and says so.
TEST(BlobFraming, MarketDownloadsAreCheckedToo) {
  RawHttpServer whole(at_once(kChunked + "\r\n" + kChunks + "0\r\nX-T: 1\r\n\r\n"), End::Keep);
  RawHttpServer lying(
      {{0ms, kChunked + "\r\n5\r\nhello\r\nzz\r\n world\r\n"}, {300ms, "0\r\n\r\n"}}, End::Keep);
  for (const RawHttpServer* server : {&whole, &lying}) {
    const std::string want = server == &whole ? "ok " + kContent : kMismatch;
    EXPECT_EQ(outcome(get_market_blob(client_of(*server), kSha)), want);
    // A client of its own: the lie's late rest is still due on the first
    // one's connection.
    std::string streamed;
    auto got =
        get_market_blob_streamed(client_of(*server), kSha, 1024, [&](std::string_view piece) {
          streamed.append(piece);
          return true;
        });
    EXPECT_EQ(got ? "ok " + streamed : describe(got.error()), want);
  }
}

}  // namespace blob_framing
