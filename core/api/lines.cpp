/*
 * Builds the requests for a channel line's versions and screenshots and for the blob store, and
 * turns the replies into typed results. Version and shot calls take their path from line_path,
 * while blobs are addressed by digest alone and belong to no line. No state is kept between calls.
 * Errors come back as values, and a failed send or an unreadable reply passes straight to the
 * caller. Contents and lists travel separately: post_blobs_missing tells which digests the server
 * lacks, the put calls send those bytes, and post_version or post_line_shots sends the list of
 * entries.
 */
#include "core/api/lines.hpp"

#include <algorithm>

#include "core/api/call.hpp"
#include "core/json/object.hpp"
#include "core/json/write.hpp"

namespace orvel::api {

using json::Value;

namespace {

// The rest is appended as given and may carry its own query: "latest?profile=7" becomes
// "lines/<channel word>/latest?profile=7". Nothing is escaped here, so callers pass only fixed
// words and numbers.
std::string line_path(client::Channel channel, std::string_view rest) {
  return "lines/" + std::string(client::channel_word(channel)) + "/" + std::string(rest);
}

// A member that is missing, null or not an unsigned integer counts as 0, so a reply without its
// counts still reads as success.
std::uint64_t count_or_zero(const Value& reply, std::string_view key) {
  auto n = json::read_u64(json::member_or_null(reply, key));
  return n ? *n : 0;
}

// Fails in two stages: send gives an error when no reply came, and read_reply gives one when the
// reply itself is bad. The value of a good reply is dropped.
std::expected<void, ApiError> put_raw(const ApiClient& client, std::string path,
                                      std::string_view content) {
  auto reply = send(client, Request{Method::Put, std::move(path), Raw{content}, {}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (auto r = read_reply(*reply); !r) return std::unexpected(std::move(r.error()));
  return {};
}

// Room in a version's reply for its members besides the two lists: ids,
// times, counts, the reason, the operating system, the client version and
// the saving device's name, which nothing here bounds.
constexpr std::uint64_t kVersionRecordRoom = 64 * 1024;

}  // namespace

// The cast picks the to_json of the RemoteFile part of an entry. version_files_within_reply
// measures with the same cast, so the two must change together or the estimate no longer matches
// what is sent.
Value version_files_json(const std::vector<client::Entry>& files) {
  Value out = Value::array();
  for (const auto& e : files) out.push_back(to_json(static_cast<const RemoteFile&>(e)));
  return out;
}

// Adds up the reply's size entry by entry and stops at the first that passes the cap. With a
// change list of 1,000 bytes the start is 65,536 + 1,000 + 2 = 66,538. Of the 10,485,760 bytes of
// 10 MiB, 10,419,222 are then left, and records of 200 bytes, each after the first with a comma,
// fit 51,836 times.
std::size_t version_files_within_reply(const std::vector<client::Entry>& files,
                                       const std::vector<changes::Change>& changes) {
  // The reply lists the files as a save sends them, beside its change list.
  std::uint64_t used = kVersionRecordRoom +
                       json::write(changes::change_list_to_json(changes)).size() +
                       2;  // the file list's brackets
  std::string record;
  std::size_t fit = 0;
  for (const auto& e : files) {
    // Emptied each round so that size() below counts this record alone; one string serves the
    // whole loop.
    record.clear();
    json::write_compact(record, to_json(static_cast<const RemoteFile&>(e)));
    used += record.size() + (fit ? 1 : 0);  // and the comma before it
    // A total exactly at the cap still fits. Later, smaller entries are not tried, because the
    // result counts an unbroken run from the first file.
    if (used > kJsonCap) break;
    ++fit;
  }
  return fit;
}

// Uses the shot form of a record, which has no "compare", and keeps the order of the input.
Value shot_files_json(const std::vector<client::Entry>& shots) {
  Value out = Value::array();
  for (const auto& e : shots) out.push_back(shot_file_json(e));
  return out;
}

// Three outcomes: a version, an empty optional for a line without one, or an error. Callers must
// test the expected before the optional.
std::expected<std::optional<Version>, ApiError> get_latest_version(const ApiClient& client,
                                                                   std::int64_t profile,
                                                                   client::Channel channel) {
  auto v = get_version_at(client, line_path(channel, "latest?profile=" + std::to_string(profile)));
  if (v) return std::optional<Version>(std::move(*v));
  // Only an Http error with status 404 means "no version yet". Any other failure stays an error,
  // so a lost connection is never taken for an empty line.
  if (v.error().kind == ApiError::Kind::Http && v.error().status == 404)
    return std::optional<Version>();
  return std::unexpected(std::move(v.error()));
}

// Without `before` the first page is asked for. With profile 7 and `before` 120 the query is
// "versions?profile=7&before=120".
std::expected<std::vector<Version>, ApiError> get_versions(const ApiClient& client,
                                                           std::int64_t profile,
                                                           client::Channel channel,
                                                           std::optional<std::int64_t> before) {
  std::string path = line_path(channel, "versions?profile=" + std::to_string(profile));
  if (before) path += "&before=" + std::to_string(*before);
  auto r = call::fetch<VersionsReply>(client, Method::Get, std::move(path));
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(r->versions);
}

// Sends the complete file list, not a difference. The blobs it names are not sent here.
std::expected<PostedVersion, ApiError> post_version(
    const ApiClient& client, std::int64_t profile, client::Channel channel,
    const std::vector<client::Entry>& files, const std::vector<changes::Change>& changes,
    const std::string& reason, const std::optional<std::string>& client_version,
    std::optional<std::int64_t> restored_from) {
  Value body = Value::object();
  body["profile"] = profile;
  body["files"] = version_files_json(files);
  body["changes"] = changes::change_list_to_json(changes);
  body["reason"] = reason;
  // An absent client version or restored_from goes out as an explicit null, so the body has the
  // same keys in every call.
  body["client_version"] = json::or_null(client_version);
  body["os"] = std::string(kOsName);
  body["restored_from"] = json::or_null(restored_from);
  auto r = post_json(client, line_path(channel, "versions"), std::move(body));
  if (!r) return std::unexpected(std::move(r.error()));
  // Without the id of the version the server holds, success would name a
  // version that does not exist.
  PostedVersion out;
  // member_or_null makes a missing "version" and a null one look alike, and both give the
  // missing-field error. A value of another type fails in read_i64 below with that reader's own
  // message.
  const Value& id = json::member_or_null(*r, "version");
  if (id.is_null())
    return std::unexpected(ApiError::decode(json::missing_field("version").message));
  auto read_id = json::read_i64(id);
  if (!read_id) return std::unexpected(ApiError::decode(std::move(read_id.error().message)));
  out.version = *read_id;
  // Optional, unlike the id: when "created" is missing or not a boolean, the default false stays
  // and the call still succeeds.
  if (auto created = json::read_bool(json::member_or_null(*r, "created"))) out.created = *created;
  return out;
}

// Sends the wanted state rather than a toggle, so repeating a call asks for the same result.
std::expected<void, ApiError> post_version_pin(const ApiClient& client, std::int64_t id,
                                               bool pinned) {
  Value body = Value::object();
  body["pinned"] = pinned;
  return call::post_void(client, "versions/" + std::to_string(id) + "/pin", std::move(body));
}

std::expected<std::vector<RemoteFile>, ApiError> get_line_shots(const ApiClient& client,
                                                                client::Channel channel) {
  auto r = call::fetch<LineShotsReply>(client, Method::Get, line_path(channel, "shots"));
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(r->shots);
}

std::expected<void, ApiError> post_line_shots(
    const ApiClient& client, client::Channel channel, const std::vector<client::Entry>& shots,
    const std::map<std::string, std::uint32_t>& rejected) {
  // Built apart from the body and moved in below; with no rejections it goes out as an empty
  // object, not null.
  Value counts = Value::object();
  // A map's keys: unique and in byte order.
  for (const auto& [reason, n] : rejected) json::append_member(counts, reason, n);
  Value body = Value::object();
  body["shots"] = shot_files_json(shots);
  body["rejected"] = std::move(counts);
  return call::post_void(client, line_path(channel, "shots"), std::move(body));
}

// The paths go in the body of a POST, so they need no URL escaping.
std::expected<ShotsDeleted, ApiError> post_shots_delete(const ApiClient& client,
                                                        client::Channel channel,
                                                        const std::vector<std::string>& paths) {
  Value list = Value::array();
  for (const auto& p : paths) list.push_back(p);
  Value body = Value::object();
  body["paths"] = std::move(list);
  auto r = post_json(client, line_path(channel, "shots/delete"), std::move(body));
  if (!r) return std::unexpected(std::move(r.error()));
  // The order of the braces must follow the fields of ShotsDeleted, removed then freed. Both are
  // integers of the same type, so a swap would compile.
  return ShotsDeleted{count_or_zero(*r, "removed"), count_or_zero(*r, "freed")};
}

// Shares its batching with the market's store; only the path differs.
std::expected<std::vector<std::string>, ApiError> post_blobs_missing(
    const ApiClient& client, const std::vector<std::string>& digests) {
  return call::post_missing(client, "blobs/missing", digests);
}

// The digest is used twice, in the path and as the value the downloaded content is checked
// against.
std::expected<std::string, AddressedError> get_blob(const ApiClient& client,
                                                    std::string_view sha256) {
  // Tested before the path is built, so a malformed digest never becomes part of a URL.
  if (auto refused = call::refuse_digest(sha256)) return std::unexpected(std::move(*refused));
  return get_addressed(client, "blobs/" + std::string(sha256), sha256);
}

// Only the form of the digest is checked here. The caller must pass the digest that belongs to
// this content.
std::expected<void, ApiError> put_blob(const ApiClient& client, std::string_view sha256,
                                       std::string_view content) {
  if (auto refused = call::refuse_digest(sha256)) return std::unexpected(std::move(*refused));
  return put_raw(client, "blobs/" + std::string(sha256), content);
}

// Same path as put_blob, with "?kind=shot" to mark the content as a screenshot.
std::expected<void, ApiError> put_shot_blob(const ApiClient& client, std::string_view sha256,
                                            std::string_view content) {
  if (auto refused = call::refuse_digest(sha256)) return std::unexpected(std::move(*refused));
  return put_raw(client, "blobs/" + std::string(sha256) + "?kind=shot", content);
}

}  // namespace orvel::api
