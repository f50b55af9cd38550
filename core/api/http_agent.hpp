#pragma once
// The HTTP agent of one API client, over libsoup (which WebKitGTK loads into
// the process anyway): connections are kept and reused, and one agent may be
// used from several threads at once. It knows nothing of the server's API;
// the transport builds on it.
//
// Its connections are two sets: the page calls' and the work line's. A
// request sent while a page call runs (PageCallConnections) takes one of the
// page calls'; every other request, the line's, takes one of the line's, so
// page calls held by a server that does not answer never leave the line
// without a connection. A request that finds its set taken waits its turn
// under its own time limits, which count from when it asked.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::api {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct AgentOptions {
  std::chrono::milliseconds total{120'000};  // whole exchange of a JSON call
  std::chrono::milliseconds connect{15'000};
  // Blob transfers have no total limit (a large blob on a slow uplink must
  // finish); they fail when slower than this for this long instead.
  long low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{60};
  std::string user_agent = "orvelbackup/0.1.0";
  // Requests under way at once, each set on its own (per session: the one
  // server is one host).
  unsigned page_call_connections = 16;
  unsigned line_connections = 4;
};

struct HttpRequest {
  std::string method = "GET";  // GET, POST or PUT
  std::string url;
  Headers headers;                       // "Content-Type" only when given here
  std::optional<std::string_view> body;  // sent as is; the caller keeps it alive
  bool blob = false;                     // low-speed limit instead of the total limit
  std::size_t body_cap = 0;              // reply bytes kept; more aborts the transfer
  // When set, the body of a reply of status 200 goes here piece by piece
  // instead of into HttpReply::body, and body_cap does not apply to it (the
  // headers are complete by then); answering false stops the transfer.
  // Replies of any other status fill `body` as ever.
  std::function<bool(const Headers& headers, std::string_view piece)> sink;
};

struct HttpReply {
  std::uint16_t status = 0;
  // Of the final response. Repeated headers keep their order among
  // themselves; the names the HTTP client knows come before the others.
  Headers headers;
  std::string body;
  // False when the body was cut off: over the cap, a time limit, a broken
  // connection. `body_error` then says why. True says only that the HTTP
  // client saw no fault: its framing may have ended a lying body early.
  bool body_complete = true;
  std::string body_error;
  // The body stopped short because the server sent no more within the time
  // limits (see HttpFailure::no_answer).
  bool body_no_answer = false;
};

// Why no reply came.
struct HttpFailure {
  std::string text;
  // The request went out on a connection and no answer came within the time
  // limits: the server is there but does not answer, which is not the same
  // as no connection.
  bool no_answer = false;
};

class HttpAgent {
 public:
  explicit HttpAgent(AgentOptions options = {});
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  // A reply of any status, or why none arrived.
  std::expected<HttpReply, HttpFailure> perform(const HttpRequest& request);

  const AgentOptions& options() const { return options_; }

 private:
  struct Sessions;

  AgentOptions options_;
  std::unique_ptr<Sessions> sessions_;
};

// While it lives, the requests this thread sends take the page calls'
// connections. The runner holds one around each page call's body.
class PageCallConnections {
 public:
  PageCallConnections();
  ~PageCallConnections();
  PageCallConnections(const PageCallConnections&) = delete;
  PageCallConnections& operator=(const PageCallConnections&) = delete;

 private:
  bool outer_;
};

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // as the HTTP client will connect to it; IPv6 in brackets
};

// The scheme and host the HTTP client reads from a URL, or nothing when it
// cannot read it as an absolute URL with a host.
std::optional<UrlParts> url_parts(std::string_view url);

// A host that names this computer, as url_parts gives it: localhost,
// 127.0.0.0/8 or [::1]. Plain http is allowed only to these.
bool is_loopback_host(std::string_view host);

}  // namespace orvel::api
