#pragma once
// The sync server's client: where requests go, how they are authorised and
// sent, and how a reply becomes a JSON value, a record or an ApiError.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/api/api_error.hpp"
#include "core/api/http_agent.hpp"
#include "core/api/records.hpp"
#include "core/json/value.hpp"
#include "platform/os_name.hpp"

namespace orvel::api {

using platform::kOsName;

inline constexpr std::size_t kJsonCap = 10 * 1024 * 1024;      // 10,485,760
inline constexpr std::size_t kDownloadCap = 70 * 1024 * 1024;  // 73,400,320

struct ApiClient {
  std::string base;                    // no trailing "/"
  std::optional<std::string> token;    // bearer token; an empty text still counts
  std::optional<std::string> machine;  // sent by sign-in and registration
  std::shared_ptr<HttpAgent> agent;    // shared pool; copies of a client share it
};

// Every trailing "/" of `base` goes; nothing else is checked here.
ApiClient api_client_new(std::string base, std::optional<std::string> token,
                         AgentOptions options = {});

enum class Method { Get, Post, Put };

// Bytes sent as they are, with no content type (blob uploads).
struct Raw {
  std::string_view bytes;
};

struct Request {
  Method method = Method::Get;
  std::string path;  // below "/api/v1/", query included, appended unescaped
  // JSON values go compact with "application/json; charset=utf-8"; a POST
  // or PUT with nothing to send sends "{}".
  std::variant<std::monostate, json::Value, Raw> body;
  Headers headers;
};

using Reply = HttpReply;

// Adds "Authorization: Bearer <token>" when the client holds a token.
Request with_auth(const ApiClient& client, Request request);

// Sends to base + "/api/v1/" + path with the bearer header. A reply of any
// status is handed back; no reply at all is Network. The server URL must be
// https://, or http:// on this computer (127.0.0.0/8, ::1, localhost), so no
// password or token crosses a network in the clear.
std::expected<Reply, ApiError> send(const ApiClient& client, const Request& request);

// 200-299: the body as one JSON value (null when empty, not JSON or over
// 10 MiB). Otherwise the reply's error: the body's non-empty "error" as the
// code, else Network "HTTP <s>" for 502-504, else "http"; its "detail".
std::expected<json::Value, ApiError> read_reply(const Reply& reply);

// As read_reply, then the value read as the record T; a failure is Decode.
template <class T>
std::expected<T, ApiError> read_reply(const Reply& reply) {
  auto value = read_reply(reply);
  if (!value) return std::unexpected(std::move(value.error()));
  auto record = read_record<T>(*value);
  if (!record) return std::unexpected(ApiError::decode(std::move(record.error().message)));
  return std::move(*record);
}

std::expected<ShotsFilter, ApiError> read_shots_filter(const Reply& reply);

std::expected<json::Value, ApiError> get_json(const ApiClient& client, std::string_view path);
std::expected<json::Value, ApiError> post_json(const ApiClient& client, std::string_view path,
                                               json::Value body);
std::expected<json::Value, ApiError> put_json(const ApiClient& client, std::string_view path,
                                              json::Value body);
std::expected<Login, ApiError> post_for_login(const ApiClient& client, std::string_view path,
                                              json::Value body);
std::expected<Verification, ApiError> post_for_verification(const ApiClient& client,
                                                            std::string_view path,
                                                            json::Value body);

// GET with "Accept-Encoding: gzip". Only 200 succeeds (any other status is
// the reply's error, 2xx included, so an empty answer never passes for
// content). A body over 70 MiB is Network; a body whose first
// Content-Encoding is exactly "gzip" is inflated to at most 70 MiB, a
// corrupt one is Decode.
std::expected<std::string, ApiError> get_bytes(const ApiClient& client, std::string_view path);

// get_bytes without holding the content: each piece goes to `out` as it
// arrives (inflated when the reply is gzip), with `cap` in place of the
// 70 MiB bound, before and after inflating. `out` answering false stops
// the transfer with Network. Answers the number of bytes handed on.
std::expected<std::uint64_t, ApiError> get_bytes_streamed(
    const ApiClient& client, std::string_view path, std::uint64_t cap,
    const std::function<bool(std::string_view)>& out);

// get_bytes for content addressed by its SHA-256 (`sha256`, 64 lower-case
// hex digits): what arrives is hashed as it streams, and content other than
// the one it names is NotTheContent. The end of a body proves nothing by
// itself: the HTTP client may end one whose framing lies early, with no
// error.
std::expected<std::string, AddressedError> get_addressed(const ApiClient& client,
                                                         std::string_view path,
                                                         std::string_view sha256);

// get_bytes_streamed, checked the same way. `out` has had the pieces by the
// time a mismatch is known: the caller keeps nothing of a failed transfer.
std::expected<std::uint64_t, AddressedError> get_addressed_streamed(
    const ApiClient& client, std::string_view path, std::string_view sha256, std::uint64_t cap,
    const std::function<bool(std::string_view)>& out);

}  // namespace orvel::api
