#include "core/api/version.hpp"

#include <algorithm>
#include <array>

#include "core/json/record.hpp"

namespace orvel::api {

using json::field;
using json::Field;
using json::Presence;
using json::RecordSpec;
using json::Value;

namespace {

// Must be an array; elements that do not read as a change are dropped.
json::Read<std::vector<changes::Change>> read_changes(const Value& v) {
  if (!v.is_array()) return std::unexpected(json::type_error(v, "a sequence"));
  return changes::read_change_list(v);
}

constexpr auto kChanges = field<&Version::changes, read_changes>("changes", Presence::Defaulted);

constexpr Field<Version> kVersion[] = {
    version_field::id,
    version_field::created_at,
    version_field::device_name,
    version_field::os,
    version_field::client_version,
    version_field::reason,
    version_field::restored_from,
    version_field::files,
    version_field::size,
    kChanges,
    version_field::pinned,
    field<&Version::file_list, read_records<RemoteFile>>("file_list", Presence::Defaulted),
};
constexpr std::string_view kVersionType = "struct Version";
const RecordSpec<Version> kVersionSpec{kVersionType, kVersion};

// In a page of history a change list that is no list reads as none: the
// version loses its lines, the page is still read. A version on its own (the
// latest, or one by id, which the engine brings) must have a list.
std::expected<void, json::Error> read_changes_or_none(const Value& v, Version& version) {
  version.changes = v.is_array() ? changes::read_change_list(v) : std::vector<changes::Change>{};
  return {};
}

// The one table, its change list read the history's way.
constexpr auto kHistoryVersion = [] {
  std::array<Field<Version>, std::size(kVersion)> fields{};
  std::ranges::copy(kVersion, fields.begin());
  for (auto& f : fields)
    if (f.name == kChanges.name) f.read = read_changes_or_none;
  return fields;
}();
const RecordSpec<Version> kHistoryVersionSpec{kVersionType, kHistoryVersion};

json::Read<std::vector<Version>> read_history_versions(const Value& v) {
  return json::read_list<Version>(
      v, [](const Value& e) { return json::read_record(e, kHistoryVersionSpec); });
}

const Field<VersionsReply> kVersionsReply[] = {
    field<&VersionsReply::versions, read_history_versions>("versions", Presence::Required),
};
const RecordSpec<VersionsReply> kVersionsReplySpec{"struct R", kVersionsReply};

}  // namespace

template <>
json::Read<Version> read_record<Version>(const Value& v) {
  return json::read_record(v, kVersionSpec);
}

template <>
json::Read<VersionsReply> read_record<VersionsReply>(const Value& v) {
  return json::read_record(v, kVersionsReplySpec);
}

std::expected<Version, ApiError> get_version_at(const ApiClient& client, std::string_view path) {
  auto reply = send(client, Request{Method::Get, std::string(path), {}, {}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return read_reply<Version>(*reply);
}

}  // namespace orvel::api
