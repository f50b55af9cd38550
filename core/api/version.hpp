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
