/*
 * Carries requests to the sync server and turns what comes back into values or an ApiError. JSON
 * calls and downloads share exchange, which builds and checks the URL, adds the token and body,
 * and runs the agent. JSON replies are then judged by status in read_reply. Downloads stream
 * through a sink that limits, inflates and optionally hashes the content, and note why they
 * stopped in local flags that are examined once the exchange is over.
 */
#include "core/api/transport.hpp"

#include <algorithm>
#include <cctype>

#include "core/api/gunzip.hpp"
#include "core/client/sha256.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/text/text.hpp"

namespace orvel::api {
namespace {

using text::ascii_iequal;

// An empty result means the URL is accepted: https for any host, http only when the host is
// loopback.
std::optional<ApiError> refuse_url(std::string_view url) {
  auto parts = url_parts(url);
  if (!parts || (parts->scheme != "https" && parts->scheme != "http"))
    // The address is not repeated: it may carry a user name and password.
    return ApiError::network("endereço do servidor inválido (esperado https://…)");
  if (parts->scheme == "http" && !is_loopback_host(parts->host))
    return ApiError::network("o servidor precisa usar https:// (http:// só para este computador)");
  return std::nullopt;
}

// The return after the switch covers a value outside the three enumerators, so the function has a
// result on every path.
const char* method_word(Method m) {
  switch (m) {
    case Method::Get:
      return "GET";
    case Method::Post:
      return "POST";
    case Method::Put:
      return "PUT";
  }
  return "GET";
}

// Fails only when no usable reply was obtained; an HTTP error status still counts as a reply here
// and is left to the callers. `cap` limits the body kept in the reply, while `sink`, when given,
// receives the content piece by piece.
std::expected<Reply, ApiError> exchange(
    const ApiClient& client, const Request& request, std::size_t cap, bool blob,
    std::function<bool(const Headers&, std::string_view)> sink = nullptr) {
  // The path must come without a leading slash, and the base without a trailing one, which
  // api_client_new ensures.
  std::string url = client.base + "/api/v1/" + request.path;
  // Checked on each exchange, before the bearer token is added, so a refused address never reaches
  // the agent with the token.
  if (auto refused = refuse_url(url)) return std::unexpected(std::move(*refused));

  HttpRequest http;
  http.method = method_word(request.method);
  http.url = std::move(url);
  // Only the headers go through with_auth: the body may be large.
  http.headers = with_auth(client, Request{request.method, {}, {}, request.headers}).headers;
  http.body_cap = cap;
  http.blob = blob;
  http.sink = std::move(sink);

  // A JSON value is written out, and a POST or PUT without a body sends "{}". A GET with no Raw
  // body gets neither a body nor a Content-Type.
  std::string json_text;
  if (const auto* value = std::get_if<json::Value>(&request.body)) {
    json_text = json::write(*value);
  } else if (request.method != Method::Get &&
             std::holds_alternative<std::monostate>(request.body)) {
    json_text = "{}";
  }
  // Raw bytes go out as they are, and their Content-Type is left to the request's own headers.
  if (const auto* raw = std::get_if<Raw>(&request.body)) {
    http.body = raw->bytes;
  } else if (request.method != Method::Get) {
    http.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    http.body = json_text;
  }

  if (!client.agent) return std::unexpected(ApiError::network("cliente sem agente HTTP"));
  auto reply = client.agent->perform(http);
  if (!reply) {
    HttpFailure& failure = reply.error();
    // Silence from the server becomes a timeout and other transport failures a network error, so
    // callers can tell them apart.
    return std::unexpected(failure.no_answer ? ApiError::timeout(std::move(failure.text))
                                             : ApiError::network(std::move(failure.text)));
  }
  return std::move(*reply);
}

// An incomplete, oversized or unparsable body becomes JSON null. error_from can then still build
// its error from the status alone.
json::Value body_value(const Reply& reply) {
  if (!reply.body_complete || reply.body.size() > kJsonCap) return json::Value(nullptr);
  auto v = json::parse(reply.body);
  return v ? std::move(*v) : json::Value(nullptr);
}

// The server's own word wins: 503 with {"error": "busy"} is an HTTP error with code "busy". With
// no word, 503 under the gateway rule becomes the network error "HTTP 503", and 404 an HTTP error
// with code "http".
ApiError error_from(const json::Value& body, std::uint16_t status, bool gateway_rule) {
  const json::Value& error = json::member_or_null(body, "error");
  std::string code;
  // An empty word is treated like a missing one, so an HTTP error built here always has a code.
  if (error.is_string() && !error.get_ref<const std::string&>().empty()) {
    code = error.get<std::string>();
  } else if (gateway_rule && (status == 502 || status == 503 || status == 504)) {
    return ApiError::network("HTTP " + std::to_string(status));
  } else {
    code = "http";
  }
  const json::Value& detail = json::member_or_null(body, "detail");
  return ApiError::http(std::move(code),
                        detail.is_string() ? detail.get<std::string>() : std::string(), status);
}

bool is_success(std::uint16_t s) { return s >= 200 && s <= 299; }

}  // namespace

ApiClient api_client_new(std::string base, std::optional<std::string> token, AgentOptions options) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  ApiClient c;
  c.base = std::move(base);
  c.token = std::move(token);
  // The agent is held by shared pointer, so copies of the client go on using the same one.
  c.agent = std::make_shared<HttpAgent>(std::move(options));
  return c;
}

// The header is appended, not replaced. exchange already calls this, so a request that has been
// through it must not be passed to send, or Authorization would appear twice.
Request with_auth(const ApiClient& client, Request request) {
  if (client.token) request.headers.emplace_back("Authorization", "Bearer " + *client.token);
  return request;
}

std::expected<Reply, ApiError> send(const ApiClient& client, const Request& request) {
  return exchange(client, request, kJsonCap, std::holds_alternative<Raw>(request.body));
}

std::expected<json::Value, ApiError> read_reply(const Reply& reply) {
  json::Value value = body_value(reply);
  if (is_success(reply.status)) return value;
  return std::unexpected(error_from(value, reply.status, true));
}

std::expected<ShotsFilter, ApiError> read_shots_filter(const Reply& reply) {
  return read_reply<ShotsFilter>(reply);
}

namespace {

// With no body the request keeps its empty alternative, which exchange sends as "{}" for POST and
// PUT. A JSON null is a body of its own and is written as such.
std::expected<json::Value, ApiError> json_call(const ApiClient& client, Method method,
                                               std::string_view path,
                                               std::optional<json::Value> body) {
  Request r{method, std::string(path), {}, {}};
  if (body) r.body = std::move(*body);
  auto reply = send(client, r);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return read_reply(*reply);
}

// Visible only in this file; post_for_login and post_for_verification offer it to other code for
// their two types.
template <class T>
std::expected<T, ApiError> post_for(const ApiClient& client, std::string_view path,
                                    json::Value body) {
  auto reply = send(client, Request{Method::Post, std::string(path), std::move(body), {}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return read_reply<T>(*reply);
}

}  // namespace

std::expected<json::Value, ApiError> get_json(const ApiClient& client, std::string_view path) {
  return json_call(client, Method::Get, path, std::nullopt);
}

std::expected<json::Value, ApiError> post_json(const ApiClient& client, std::string_view path,
                                               json::Value body) {
  return json_call(client, Method::Post, path, std::move(body));
}

std::expected<json::Value, ApiError> put_json(const ApiClient& client, std::string_view path,
                                              json::Value body) {
  return json_call(client, Method::Put, path, std::move(body));
}

std::expected<Login, ApiError> post_for_login(const ApiClient& client, std::string_view path,
                                              json::Value body) {
  return post_for<Login>(client, path, std::move(body));
}

std::expected<Verification, ApiError> post_for_verification(const ApiClient& client,
                                                            std::string_view path,
                                                            json::Value body) {
  return post_for<Verification>(client, path, std::move(body));
}

namespace {

// Without a digest nothing is compared, so only the exchange can fail.
template <class T>
std::expected<T, ApiError> exchange_only(std::expected<T, AddressedError> got) {
  if (got) return std::move(*got);
  // std::get would throw if the error were NotTheContent. That cannot happen here, because
  // download returns it only when given a digest, and both callers pass none.
  return std::unexpected(std::get<ApiError>(std::move(got.error())));
}

// get_bytes_streamed; with `sha256`, the content is hashed as it goes to
// `out` and must be the one that digest names.
std::expected<std::uint64_t, AddressedError> download(
    const ApiClient& client, std::string_view path, std::uint64_t cap,
    const std::function<bool(std::string_view)>& out, std::optional<std::string_view> sha256) {
  // Decided from the headers at the first piece, or after the reply when no
  // piece came: an empty body is no gzip stream either.
  std::optional<bool> gzip;
  auto decide_gzip = [&](const Headers& headers) {
    if (gzip) return;
    // Set first, so a reply without the header counts as plain and the search runs once. The
    // header's name matches in any case, its value only as exactly "gzip", and the first such
    // header decides.
    gzip = false;
    for (const auto& [name, value] : headers) {
      if (ascii_iequal(name, "Content-Encoding")) {
        gzip = value == "gzip";
        break;
      }
    }
  };
  GzipStream stream;
  std::optional<client::Sha256> hash;
  if (sha256) hash.emplace();
  // `received` counts bytes as they arrive, still compressed for gzip; `handed` counts the bytes
  // accepted by `out` after inflation. Each is held against `cap` separately.
  std::uint64_t received = 0, handed = 0;
  bool over_cap = false, stopped = false;
  std::optional<std::string> corrupt;
  // At most `cap` bytes go on; an inflated rest is dropped, as ever.
  auto hand_on = [&](std::string_view piece) {
    // `handed` never exceeds `cap`, so the subtraction cannot wrap. With cap 10 and 8 bytes
    // handed, a piece of 5 is cut to 2, and the result is then false because the cap is reached.
    piece = piece.substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), cap - handed)));
    // The hash covers the inflated content, after the cut, so content longer than `cap` does not
    // match its digest.
    if (hash) hash->update(piece);
    if (!piece.empty() && !out(piece)) {
      stopped = true;
      return false;
    }
    handed += piece.size();
    return handed < cap;
  };
  auto sink = [&](const Headers& headers, std::string_view piece) {
    decide_gzip(headers);
    received += piece.size();
    // A body of exactly `cap` bytes passes; one byte more ends the transfer with an error.
    if (received > cap) {
      over_cap = true;
      return false;
    }
    // For a plain body, reaching the cap is no reason to stop, only a refusal by `out` is. Reading
    // on lets a further byte be noticed above and reported, instead of cutting the content
    // quietly.
    if (!*gzip) return hand_on(piece) || !stopped;
    auto fed = stream.feed(piece, hand_on);
    if (!fed) corrupt = std::move(fed.error());
    return fed && !stopped;
  };

  Request r{Method::Get, std::string(path), {}, {{"Accept-Encoding", "gzip"}}};
  // kJsonCap applies to the body kept in the reply, which is read below for the server's error
  // word; the content itself is limited by `cap` in the sink.
  auto reply = exchange(client, r, kJsonCap, true, sink);
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (reply->status != 200) {
    // A 2xx other than 200 carries no content the caller could trust.
    return std::unexpected(
        error_from(body_value(*reply), reply->status, !is_success(reply->status)));
  }
  // The sink's own reasons come before body_complete, since a transfer it ended may also look
  // incomplete and would be reported with a vaguer error.
  if (over_cap)
    return std::unexpected(
        ApiError::network("a resposta passa de " + std::to_string(cap) + " bytes"));
  if (corrupt) return std::unexpected(ApiError::decode(std::move(*corrupt)));
  if (stopped)
    return std::unexpected(ApiError::network("o conteúdo recebido não pôde ser guardado"));
  if (!reply->body_complete)
    return std::unexpected(reply->body_no_answer ? ApiError::timeout(reply->body_error)
                                                 : ApiError::network(reply->body_error));
  // Needed before *gzip is read below: when no piece came, the sink never ran and the choice is
  // still unset.
  decide_gzip(reply->headers);
  if (hash) {
    // The body's end proves nothing (the HTTP client may end a lying one
    // early and quietly); the digest does.
    auto digest = hash->finish();
    if (!digest) return std::unexpected(ApiError::network(std::move(digest.error())));
    // The comparison is on text, so the digest must be in the same letter case that to_hex writes.
    if (client::to_hex(*digest) != *sha256) return std::unexpected(NotTheContent{});
  }
  // A stream cut at the cap has not reached its end, and that is accepted; below the cap, a
  // missing end means a truncated body.
  if (*gzip && !stream.ended() && handed < cap)
    return std::unexpected(ApiError::decode("unexpected end of gzip stream"));
  return handed;
}

// The callback never refuses a piece, and a failed download drops what was gathered, so the caller
// gets the whole result or an error.
std::expected<std::string, AddressedError> download_whole(const ApiClient& client,
                                                          std::string_view path,
                                                          std::optional<std::string_view> sha256) {
  std::string content;
  auto got = download(
      client, path, kDownloadCap,
      [&](std::string_view piece) {
        content.append(piece);
        return true;
      },
      sha256);
  if (!got) return std::unexpected(std::move(got.error()));
  return content;
}

}  // namespace

std::expected<std::string, ApiError> get_bytes(const ApiClient& client, std::string_view path) {
  return exchange_only(download_whole(client, path, std::nullopt));
}

// The count is of bytes given to `out`, after inflation. Pieces may have gone out before a
// failure, so on error the caller must discard what it wrote.
std::expected<std::uint64_t, ApiError> get_bytes_streamed(
    const ApiClient& client, std::string_view path, std::uint64_t cap,
    const std::function<bool(std::string_view)>& out) {
  return exchange_only(download(client, path, cap, out, std::nullopt));
}

std::expected<std::string, AddressedError> get_addressed(const ApiClient& client,
                                                         std::string_view path,
                                                         std::string_view sha256) {
  return download_whole(client, path, sha256);
}

// The digest is compared only after the last piece, so `out` has already received all the content
// when NotTheContent is returned. What it writes must stay provisional until this succeeds.
std::expected<std::uint64_t, AddressedError> get_addressed_streamed(
    const ApiClient& client, std::string_view path, std::string_view sha256, std::uint64_t cap,
    const std::function<bool(std::string_view)>& out) {
  return download(client, path, cap, out, sha256);
}

}  // namespace orvel::api
