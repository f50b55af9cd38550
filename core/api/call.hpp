#pragma once
// Small helpers shared by the endpoint modules.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/transport.hpp"

namespace orvel::api::call {

// Sends and keeps only the reply's status and error body.
inline std::expected<void, ApiError> post_void(const ApiClient& client, std::string_view path,
                                               json::Value body) {
  auto r = post_json(client, path, std::move(body));
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

// Sends and reads the success reply as the record T.
template <class T>
std::expected<T, ApiError> fetch(const ApiClient& client, Method method, std::string path,
                                 std::optional<json::Value> body = std::nullopt) {
  Request request{method, std::move(path), {}, {}};
  if (body) request.body = std::move(*body);
  auto reply = send(client, request);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return read_reply<T>(*reply);
}

// A digest from outside goes into a URL path only in its one valid form, so
// a crafted one cannot point a request that carries the token elsewhere.
std::optional<ApiError> refuse_digest(std::string_view sha256);

// Servers answer at most this many digests per "missing" question.
inline constexpr std::size_t kMissingBatch = 500;

// Asks `path` which digests the server lacks, in batches of kMissingBatch,
// joining the answers in order; the first failing batch ends the question and
// an empty list sends nothing.
std::expected<std::vector<std::string>, ApiError> post_missing(
    const ApiClient& client, std::string_view path, const std::vector<std::string>& digests);

}  // namespace orvel::api::call
