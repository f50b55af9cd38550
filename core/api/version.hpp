#pragma once
// A stored version of a channel line, and the replies that carry versions.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/records.hpp"
#include "core/api/transport.hpp"
#include "core/changes/change.hpp"
#include "core/json/record.hpp"

namespace orvel::api {

struct Version {
  std::int64_t id = 0;
  std::int64_t created_at = 0;
  std::optional<std::string> device_name;
  std::optional<std::string> os;
  std::optional<std::string> client_version;
  std::string reason;  // "first", "change", "restore", "copy" or any other text
  std::optional<std::int64_t> restored_from;
  std::uint64_t files = 0;  // the count; the list is file_list
  std::uint64_t size = 0;
  // Read leniently: entries of kinds this program does not know are dropped.
  std::vector<changes::Change> changes;
  bool pinned = false;
  std::vector<RemoteFile> file_list;
};

// The Version's plain fields, each described once: the reader of the
// server's record and whoever hands them on (the history command) write
// them by these.
namespace version_field {
using json::field;
using json::Presence;
inline constexpr auto id = field<&Version::id, json::read_i64>("id", Presence::Required);
inline constexpr auto created_at =
    field<&Version::created_at, json::read_i64>("created_at", Presence::Required);
inline constexpr auto device_name =
    field<&Version::device_name, json::read_opt_string>("device_name", Presence::Optional);
inline constexpr auto os = field<&Version::os, json::read_opt_string>("os", Presence::Optional);
inline constexpr auto client_version =
    field<&Version::client_version, json::read_opt_string>("client_version", Presence::Optional);
inline constexpr auto reason =
    field<&Version::reason, json::read_string>("reason", Presence::Required);
inline constexpr auto restored_from =
    field<&Version::restored_from, json::read_opt_i64>("restored_from", Presence::Optional);
inline constexpr auto files = field<&Version::files, json::read_u64>("files", Presence::Required);
inline constexpr auto size = field<&Version::size, json::read_u64>("size", Presence::Required);
inline constexpr auto pinned =
    field<&Version::pinned, json::read_bool>("pinned", Presence::Required);
}  // namespace version_field

// One page of a line's history. Unlike a version read alone, a version here
// whose change list is no list reads with no changes, so one version's bad
// list costs that version its lines, never the page.
struct VersionsReply {
  std::vector<Version> versions;
};

template <>
json::Read<Version> read_record<Version>(const json::Value& v);
template <>
json::Read<VersionsReply> read_record<VersionsReply>(const json::Value& v);

// GET a path (versions/<id>, lines/<channel>/latest?profile=<id>) read as a Version.
std::expected<Version, ApiError> get_version_at(const ApiClient& client, std::string_view path);

}  // namespace orvel::api
