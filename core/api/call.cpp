/*
 * Checks digests before they are used, and splits long "missing" questions into requests of a size
 * servers answer.
 */
#include "core/api/call.hpp"

#include <algorithm>

#include "core/api/records.hpp"
#include "core/client/sha256.hpp"

namespace orvel::api::call {

// An empty result means the digest is well formed; otherwise the caller gets a Decode error to
// return without sending.
std::optional<ApiError> refuse_digest(std::string_view sha256) {
  if (client::is_sha256_hex(sha256)) return std::nullopt;
  return ApiError::decode(
      "resumo SHA-256 inválido (esperados 64 caracteres hexadecimais minúsculos)");
}

std::expected<std::vector<std::string>, ApiError> post_missing(
    const ApiClient& client, std::string_view path, const std::vector<std::string>& digests) {
  std::vector<std::string> missing;
  // With 1200 digests the batches cover 0 to 499, 500 to 999 and 1000 to 1199; min cuts the last
  // one short.
  for (std::size_t start = 0; start < digests.size(); start += kMissingBatch) {
    std::size_t end = std::min(digests.size(), start + kMissingBatch);
    json::Value batch = json::Value::array();
    for (std::size_t i = start; i < end; ++i) batch.push_back(digests[i]);
    json::Value body = json::Value::object();
    body["sha256"] = std::move(batch);
    auto r = fetch<MissingReply>(client, Method::Post, std::string(path), std::move(body));
    // Answers already gathered from earlier batches are dropped, so a caller never takes a partial
    // list for the whole.
    if (!r) return std::unexpected(std::move(r.error()));
    missing.insert(missing.end(), std::make_move_iterator(r->missing.begin()),
                   std::make_move_iterator(r->missing.end()));
  }
  return missing;
}

}  // namespace orvel::api::call
