#include "core/api/version.hpp"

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

const Field<Version> kVersion[] = {
    field<&Version::id, json::read_i64>("id", Presence::Required),
    field<&Version::created_at, json::read_i64>("created_at", Presence::Required),
    field<&Version::device_name, json::read_opt_string>("device_name", Presence::Optional),
    field<&Version::os, json::read_opt_string>("os", Presence::Optional),
    field<&Version::client_version, json::read_opt_string>("client_version", Presence::Optional),
    field<&Version::reason, json::read_string>("reason", Presence::Required),
    field<&Version::restored_from, json::read_opt_i64>("restored_from", Presence::Optional),
    field<&Version::files, json::read_u64>("files", Presence::Required),
    field<&Version::size, json::read_u64>("size", Presence::Required),
    field<&Version::changes, read_changes>("changes", Presence::Defaulted),
    field<&Version::pinned, json::read_bool>("pinned", Presence::Required),
    field<&Version::file_list, read_records<RemoteFile>>("file_list", Presence::Defaulted),
};

const Field<VersionsReply> kVersionsReply[] = {
    field<&VersionsReply::versions, read_records<Version>>("versions", Presence::Required),
};

}  // namespace

template <>
json::Read<Version> read_record<Version>(const Value& v) {
  static const RecordSpec<Version> spec{"struct Version", kVersion};
  return json::read_record(v, spec);
}

template <>
json::Read<VersionsReply> read_record<VersionsReply>(const Value& v) {
  static const RecordSpec<VersionsReply> spec{"struct R", kVersionsReply};
  return json::read_record(v, spec);
}

std::expected<Version, ApiError> get_version_at(const ApiClient& client, std::string_view path) {
  auto reply = send(client, Request{Method::Get, std::string(path), {}, {}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return read_reply<Version>(*reply);
}

}  // namespace orvel::api
