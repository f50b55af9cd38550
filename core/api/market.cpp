/*
 * Builds the paths and JSON bodies of the market calls and reads what comes back. A publication or
 * an update starts from the caller's meta object, into which the parts, files and operating system
 * are written before sending. Some calls hand the server's JSON on untouched, while others read
 * out an id, a tag list or file records. The blob calls at the end work on the market's own store
 * under "market/blobs/" and refuse a malformed digest before sending. Nothing is kept between
 * calls.
 */
#include "core/api/market.hpp"

#include "core/api/call.hpp"

namespace orvel::api {

using json::Value;

namespace {

// item_path(42) gives "market/42" and item_path(42, "like") gives "market/42/like"; an empty
// action adds no trailing slash.
std::string item_path(std::int64_t id, std::string_view action = {}) {
  std::string p = "market/" + std::to_string(id);
  if (!action.empty()) p += "/" + std::string(action);
  return p;
}

// Null stands for "no description" and becomes an empty object, so the callers can add keys to the
// result. An array, string or number is a Decode error, found before anything is sent.
std::expected<Value, ApiError> as_object(Value meta) {
  if (meta.is_null()) return Value::object();
  if (!meta.is_object())
    return std::unexpected(ApiError::decode("a descrição do item não é um objeto JSON"));
  return meta;
}

Value files_json(const std::vector<MarketFile>& files) {
  Value out = Value::array();
  for (const auto& f : files) out.push_back(to_json(f));
  return out;
}

// Shared by like and attach: the body carries the wanted state, so one call serves both setting
// and clearing.
Value on_body(bool on) {
  Value body = Value::object();
  body["on"] = on;
  return body;
}

// For the calls that create an item. A reply that cannot be read as an IdReply is an error, so
// success always comes with an id.
std::expected<std::int64_t, ApiError> post_for_id(const ApiClient& client, std::string path,
                                                  Value body) {
  auto r = call::fetch<IdReply>(client, Method::Post, std::move(path), std::move(body));
  if (!r) return std::unexpected(std::move(r.error()));
  return r->id;
}

}  // namespace

// Works byte by byte, so a character of several UTF-8 bytes becomes several escapes: "a é" turns
// into "a%20%C3%A9".
std::string market_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and c >> 4
  // would index before the start of kHex.
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '!' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' || c == '_' ||
                c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first, then low: the space, 0x20, gives '2' and '0'.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The pairs q="dark ui", tag="" and sort="new" give "market?q=dark%20ui&sort=new". Keys are
// escaped as well as values, and a key given twice appears twice.
std::string market_search_path(const SearchPairs& pairs) {
  std::string path = "market";
  char sep = '?';
  for (const auto& [key, value] : pairs) {
    // Skipped before the separator is touched, so an empty first pair still leaves '?' for the
    // next one.
    if (value.empty()) continue;
    path += sep;
    path += market_escape(key) + "=" + market_escape(value);
    sep = '&';
  }
  return path;
}

// Takes meta by value and writes into that same object. The shape of meta is the only thing
// checked; empty parts or files are sent as empty arrays.
std::expected<Value, ApiError> market_publish_body(Value meta,
                                                   const std::vector<std::string>& parts,
                                                   const std::vector<MarketFile>& files) {
  auto body = as_object(std::move(meta));
  if (!body) return body;
  (*body)["parts"] = Value(parts);
  (*body)["files"] = files_json(files);
  // Tests for the key, not its value, so a version given in meta is kept, even a null one. This is
  // the one key here where meta wins.
  if (!body->contains("client_version")) (*body)["client_version"] = nullptr;
  (*body)["os"] = std::string(kOsName);
  return body;
}

// Unlike a publication, it never adds "client_version".
std::expected<Value, ApiError> market_update_body(Value meta,
                                                  const std::optional<MarketContent>& content) {
  auto body = as_object(std::move(meta));
  // One return for two cases: the error from as_object, or meta alone when there is no new
  // content. Given content with empty lists is not the same as none, since it still sends both
  // lists.
  if (!body || !content) return body;
  (*body)["parts"] = Value(content->parts);
  (*body)["files"] = files_json(content->files);
  (*body)["os"] = std::string(kOsName);
  return body;
}

std::expected<Value, ApiError> get_market(const ApiClient& client, const SearchPairs& pairs) {
  return get_json(client, market_search_path(pairs));
}

std::expected<Value, ApiError> get_market_item(const ApiClient& client, std::int64_t id) {
  return get_json(client, item_path(id));
}

std::expected<Value, ApiError> get_market_mine(const ApiClient& client) {
  return get_json(client, "market/mine");
}

std::expected<std::vector<std::string>, ApiError> get_market_tags(const ApiClient& client) {
  auto r = call::fetch<TagsReply>(client, Method::Get, "market/tags");
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(r->tags);
}

// A meta that is refused ends the call here, before any request.
std::expected<std::int64_t, ApiError> post_market(const ApiClient& client, Value meta,
                                                  const std::vector<std::string>& parts,
                                                  const std::vector<MarketFile>& files) {
  auto body = market_publish_body(std::move(meta), parts, files);
  if (!body) return std::unexpected(std::move(body.error()));
  return post_for_id(client, "market", std::move(*body));
}

// Without content the body holds no parts, files or os beyond what meta itself has.
std::expected<Value, ApiError> put_market_item(const ApiClient& client, std::int64_t id, Value meta,
                                               const std::optional<MarketContent>& content) {
  auto body = market_update_body(std::move(meta), content);
  if (!body) return std::unexpected(std::move(body.error()));
  return put_json(client, item_path(id), std::move(*body));
}

// The body is an empty object, as the source item is named by the path. The id returned is the one
// in the reply.
std::expected<std::int64_t, ApiError> post_market_fork(const ApiClient& client, std::int64_t id) {
  return post_for_id(client, item_path(id, "fork"), Value::object());
}

std::expected<Value, ApiError> post_market_like(const ApiClient& client, std::int64_t id, bool on) {
  return post_json(client, item_path(id, "like"), on_body(on));
}

std::expected<Value, ApiError> post_market_attach(const ApiClient& client, std::int64_t id,
                                                  bool on) {
  return post_json(client, item_path(id, "attach"), on_body(on));
}

std::expected<void, ApiError> post_market_delete(const ApiClient& client, std::int64_t id) {
  return call::post_void(client, item_path(id, "delete"), Value::object());
}

std::expected<std::vector<std::string>, ApiError> post_market_blobs_missing(
    const ApiClient& client, const std::vector<std::string>& digests) {
  return call::post_missing(client, "market/blobs/missing", digests);
}

// Gives the records both ways: the whole reply as JSON, and its "file_list" read into MarketFile
// values.
std::expected<MarketDownload, ApiError> post_market_download(const ApiClient& client,
                                                             std::int64_t id) {
  auto r = post_json(client, item_path(id, "download"), Value::object());
  if (!r) return std::unexpected(std::move(r.error()));
  // Must be read before the reply is moved into the result below. One list that cannot be read
  // fails the whole call, so the caller never gets a reply without its files.
  auto files = read_records<MarketFile>(json::member_or_null(*r, "file_list"));
  if (!files) return std::unexpected(ApiError::decode(std::move(files.error().message)));
  return MarketDownload{std::move(*r), std::move(*files)};
}

// Checks the form of the digest, not that it matches the content; the caller must pass a matching
// pair. The value of a good reply is dropped.
std::expected<void, ApiError> put_market_blob(const ApiClient& client, std::string_view sha256,
                                              std::string_view content) {
  if (auto refused = call::refuse_digest(sha256)) return std::unexpected(std::move(*refused));
  auto reply =
      send(client, Request{Method::Put, "market/blobs/" + std::string(sha256), Raw{content}, {}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (auto v = read_reply(*reply); !v) return std::unexpected(std::move(v.error()));
  return {};
}

std::expected<std::string, AddressedError> get_market_blob(const ApiClient& client,
                                                           std::string_view sha256) {
  if (auto refused = call::refuse_digest(sha256)) return std::unexpected(std::move(*refused));
  return get_addressed(client, "market/blobs/" + std::string(sha256), sha256);
}

// Since pieces reach `out` before the digest can be confirmed, the caller must keep them
// provisional until this returns success.
std::expected<std::uint64_t, AddressedError> get_market_blob_streamed(
    const ApiClient& client, std::string_view sha256, std::uint64_t cap,
    const std::function<bool(std::string_view)>& out) {
  if (auto refused = call::refuse_digest(sha256)) return std::unexpected(std::move(*refused));
  return get_addressed_streamed(client, "market/blobs/" + std::string(sha256), sha256, cap, out);
}

}  // namespace orvel::api
