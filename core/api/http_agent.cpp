#include "core/api/http_agent.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "core/text/text.hpp"

namespace orvel::api {
namespace {

constexpr std::size_t kMaxIdle = 16;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  HttpReply reply;
  std::size_t cap = 0;
  bool over_cap = false;
  CURL* handle = nullptr;
  const HttpRequest* request = nullptr;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t.request->sink) {
    long status = 0;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200) return t.request->sink(t.reply.headers, std::string_view(data, n)) ? n : 0;
  }
  if (t.reply.body.size() + n > t.cap) {
    // Stop here: nothing past the cap is ever held.
    t.over_cap = true;
    return 0;
  }
  t.reply.body.append(data, n);
  return n;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new response (after 1xx): only the final one's headers count.
    t.reply.headers.clear();
    return n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0)
    t.reply.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  return n;
}

bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Four decimal parts of 0-255, the first 127.
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  int first = -1;
  while (true) {
    std::size_t n = 0;
    int value = 0;
    while (n < host.size() && n < 4 && std::isdigit(static_cast<unsigned char>(host[n]))) {
      value = value * 10 + (host[n] - '0');
      ++n;
    }
    if (n == 0 || n > 3 || value > 255) return false;
    if (first < 0) first = value;
    ++parts;
    host.remove_prefix(n);
    if (host.empty()) break;
    if (host.front() != '.') return false;
    host.remove_prefix(1);
  }
  return parts == 4 && first == 127;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

HttpAgent::HttpAgent(AgentOptions options) : options_(std::move(options)) { global_init(); }

HttpAgent::~HttpAgent() {
  for (void* h : idle_) curl_easy_cleanup(static_cast<CURL*>(h));
}

void* HttpAgent::acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      void* h = idle_.back();
      idle_.pop_back();
      return h;
    }
  }
  return curl_easy_init();
}

void HttpAgent::release(void* handle) {
  // Reset keeps the handle's open connections for the next request.
  curl_easy_reset(static_cast<CURL*>(handle));
  {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) {
      idle_.push_back(handle);
      return;
    }
  }
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

std::expected<HttpReply, std::string> HttpAgent::perform(const HttpRequest& request) {
  // A line break in a header would let a value (a token from outside) add
  // headers of its own.
  for (const auto& [name, value] : request.headers)
    if (has_control(name) || has_control(value) || name.empty())
      return std::unexpected(std::string("cabeçalho inválido"));

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  bool content_type = false;
  for (const auto& [name, value] : request.headers) {
    content_type = content_type || text::ascii_iequal(name, "Content-Type");
    // "Name;" is curl's way of sending a header with an empty value.
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  // Raw bodies go without a content type of their own, and never wait for
  // a 100-continue.
  if (!content_type) add("Content-Type:");
  add("Expect:");

  CURL* h = static_cast<CURL*>(acquire());
  if (!h) return std::unexpected(std::string("curl_easy_init failed"));

  Transfer t;
  t.cap = request.body_cap;
  t.handle = h;
  t.request = &request;
  char error[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Plain http is allowed only to this computer; a proxy from the environment
  // must not carry such a request (and its token) across the network.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
  curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect.count()));
  if (request.blob) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 0L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options_.low_speed_bytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.low_speed_time.count()));
  } else {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total.count()));
  }
  // The caller decodes gzip itself, with its own bound.
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);

  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    // Never a null pointer: curl would then read the body from stdin.
    static const char kEmpty[] = "";
    std::string_view body = request.body ? *request.body : std::string_view();
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl sends a request again when a reused connection turns out to be
    // closed; the server may already have acted on it (a version, a market
    // item, an account made twice). A POST therefore takes a connection of
    // its own, which is never stale.
    if (request.method == "POST") curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data() ? body.data() : kEmpty);
    if (request.method != "POST")
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
  release(h);

  if (rc != CURLE_OK) {
    if (status == 0) return std::unexpected(text);
    // The status and headers came; the body did not come whole.
    t.reply.body_complete = false;
    t.reply.body_error =
        t.over_cap ? "a resposta passa de " + std::to_string(t.cap) + " bytes" : text;
  }
  t.reply.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
  return std::move(t.reply);
}

std::optional<UrlParts> url_parts(std::string_view url) {
  global_init();
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<UrlParts> out;
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      UrlParts p{scheme, host};
      std::transform(p.scheme.begin(), p.scheme.end(), p.scheme.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      out = std::move(p);
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return out;
}

bool is_loopback_host(std::string_view host) {
  return text::ascii_iequal(host, "localhost") || host == "[::1]" || is_loopback_ipv4(host);
}

}  // namespace orvel::api
