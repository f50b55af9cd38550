#pragma once
// The market: published settings sets, searched, liked, attached, forked,
// updated, deleted and downloaded, with the market's own blob store.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/records.hpp"
#include "core/api/transport.hpp"

namespace orvel::api {

using SearchPairs = std::vector<std::pair<std::string, std::string>>;

// Every byte outside printable ASCII and the space and " # $ % & ' + , / : ;
// < = > ? @ [ \ ] ^ ` { | } become %XX; letters, digits and ! ( ) * - . _ ~ stay.
std::string market_escape(std::string_view text);
// "market", or "market?k=v&…" with the pairs in order, empty values left out.
std::string market_search_path(const SearchPairs& pairs);

// The body of a publication: meta's own keys, then "parts", "files",
// "client_version" (null unless meta has it) and "os", each replaced where
// meta already holds it. A meta that is not an object (or null) is refused.
std::expected<json::Value, ApiError> market_publish_body(json::Value meta,
                                                         const std::vector<std::string>& parts,
                                                         const std::vector<MarketFile>& files);
struct MarketContent {
  std::vector<std::string> parts;
  std::vector<MarketFile> files;
};
// meta alone, or with "parts", "files" and "os" when content is given.
std::expected<json::Value, ApiError> market_update_body(
    json::Value meta, const std::optional<MarketContent>& content);

std::expected<json::Value, ApiError> get_market(const ApiClient& client, const SearchPairs& pairs);
std::expected<json::Value, ApiError> get_market_item(const ApiClient& client, std::int64_t id);
std::expected<json::Value, ApiError> get_market_mine(const ApiClient& client);
std::expected<std::vector<std::string>, ApiError> get_market_tags(const ApiClient& client);
// The new item's id.
std::expected<std::int64_t, ApiError> post_market(const ApiClient& client, json::Value meta,
                                                  const std::vector<std::string>& parts,
                                                  const std::vector<MarketFile>& files);
std::expected<json::Value, ApiError> put_market_item(const ApiClient& client, std::int64_t id,
                                                     json::Value meta,
                                                     const std::optional<MarketContent>& content);
std::expected<std::int64_t, ApiError> post_market_fork(const ApiClient& client, std::int64_t id);
std::expected<json::Value, ApiError> post_market_like(const ApiClient& client, std::int64_t id,
                                                      bool on);
std::expected<json::Value, ApiError> post_market_attach(const ApiClient& client, std::int64_t id,
                                                        bool on);
std::expected<void, ApiError> post_market_delete(const ApiClient& client, std::int64_t id);
std::expected<std::vector<std::string>, ApiError> post_market_blobs_missing(
    const ApiClient& client, const std::vector<std::string>& digests);

struct MarketDownload {
  json::Value reply;
  std::vector<MarketFile> files;  // the reply's "file_list"
};
std::expected<MarketDownload, ApiError> post_market_download(const ApiClient& client,
                                                             std::int64_t id);

// Digests must be 64 lower-case hex characters; anything else is Decode and
// nothing is sent. A download that is not the content its digest names is
// NotTheContent (get_addressed).
std::expected<void, ApiError> put_market_blob(const ApiClient& client, std::string_view sha256,
                                              std::string_view content);
std::expected<std::string, AddressedError> get_market_blob(const ApiClient& client,
                                                           std::string_view sha256);
// The same content handed to `out` piece by piece (get_addressed_streamed),
// at most `cap` bytes: an item's file is bounded by the item, not by what a
// download may hold in memory. A mismatch is known only at the end, when
// `out` has had every piece.
std::expected<std::uint64_t, AddressedError> get_market_blob_streamed(
    const ApiClient& client, std::string_view sha256, std::uint64_t cap,
    const std::function<bool(std::string_view)>& out);

}  // namespace orvel::api
