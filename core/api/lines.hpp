#pragma once
// The backups themselves: versions of a channel line, the blob store their
// contents live in, and the cloud's screenshot list of a line.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/records.hpp"
#include "core/api/transport.hpp"
#include "core/api/version.hpp"
#include "core/changes/change.hpp"
#include "core/client/channel.hpp"
#include "core/client/entry.hpp"

namespace orvel::api {

// {"path","sha256","size","modified","compare" (null when none)} per entry.
json::Value version_files_json(const std::vector<client::Entry>& files);

// How many of `files`, from the first, a version's reply can carry: the
// server sends a version with its whole file list and change list, and a
// reply over the 10 MiB JSON limit reads as null. A version with more
// could be saved but never read back, here or on any other computer.
std::size_t version_files_within_reply(const std::vector<client::Entry>& files,
                                       const std::vector<changes::Change>& changes);
// {"path","sha256","size","modified"} per entry.
json::Value shot_files_json(const std::vector<client::Entry>& shots);

// None when the server answers 404: the line has no version yet.
std::expected<std::optional<Version>, ApiError> get_latest_version(const ApiClient& client,
                                                                   std::int64_t profile,
                                                                   client::Channel channel);
// One page of a line's history; `before` names the last version already held.
std::expected<std::vector<Version>, ApiError> get_versions(const ApiClient& client,
                                                           std::int64_t profile,
                                                           client::Channel channel,
                                                           std::optional<std::int64_t> before);

struct PostedVersion {
  std::int64_t version = 0;  // a reply without an integer "version" is Decode
  bool created = false;      // false: the server already had these files as its latest
};
std::expected<PostedVersion, ApiError> post_version(
    const ApiClient& client, std::int64_t profile, client::Channel channel,
    const std::vector<client::Entry>& files, const std::vector<changes::Change>& changes,
    const std::string& reason, const std::optional<std::string>& client_version,
    std::optional<std::int64_t> restored_from);
std::expected<void, ApiError> post_version_pin(const ApiClient& client, std::int64_t id,
                                               bool pinned);

std::expected<std::vector<RemoteFile>, ApiError> get_line_shots(const ApiClient& client,
                                                                client::Channel channel);
// `rejected`: reason → count of screenshots refused for it (sent in key order).
std::expected<void, ApiError> post_line_shots(const ApiClient& client, client::Channel channel,
                                              const std::vector<client::Entry>& shots,
                                              const std::map<std::string, std::uint32_t>& rejected);
struct ShotsDeleted {
  std::uint64_t removed = 0;
  std::uint64_t freed = 0;  // bytes
};
std::expected<ShotsDeleted, ApiError> post_shots_delete(const ApiClient& client,
                                                        client::Channel channel,
                                                        const std::vector<std::string>& paths);

// The digests the server lacks, asked 500 at a time; the first failure ends it.
std::expected<std::vector<std::string>, ApiError> post_blobs_missing(
    const ApiClient& client, const std::vector<std::string>& digests);

// Digests must be 64 lower-case hex characters; anything else is Decode and
// nothing is sent. A download that is not the content its digest names is
// NotTheContent (get_addressed).
std::expected<std::string, AddressedError> get_blob(const ApiClient& client,
                                                    std::string_view sha256);
std::expected<void, ApiError> put_blob(const ApiClient& client, std::string_view sha256,
                                       std::string_view content);
std::expected<void, ApiError> put_shot_blob(const ApiClient& client, std::string_view sha256,
                                            std::string_view content);

}  // namespace orvel::api
