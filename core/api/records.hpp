#pragma once
// The sync server's records and one-member replies: how each is read from a
// reply's JSON value (object or array form, one engine for all) and how the
// ones the page sees are written back, every field in declared order.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/changes/parts.hpp"
#include "core/client/channel.hpp"
#include "core/client/entry.hpp"
#include "core/json/access.hpp"
#include "core/json/value.hpp"

namespace orvel::api {

// One reader per record: api::read_record<Me>(value). Defined for every type
// below (and for Version in version.hpp).
template <class R>
json::Read<R> read_record(const json::Value& v);

struct Login {
  std::string token;
  std::string user;
};

struct Way {
  std::string way;
  std::uint32_t count = 0;
  std::uint32_t max = 0;
  std::uint64_t earned = 0;  // MiB
  std::uint64_t worth = 0;   // MiB still to earn; 0 when done
};

struct Shots {
  std::uint64_t limit = 0;  // bytes; 0 means no screenshot space
  std::uint64_t used = 0;
  std::uint64_t base = 0;
  std::uint64_t max = 0;
  std::vector<Way> ways;
  std::string invite;
  std::uint32_t invites_pending = 0;
};

struct Me {
  std::string user;
  std::optional<std::string> email;
  bool totp = false;
  std::uint32_t recovery_left = 0;
  std::uint64_t used = 0;
  std::uint64_t quota = 0;
  Shots shots;
  changes::PartSet choice = changes::default_parts();
  std::optional<std::int64_t> profile;
};

struct ProfileLine {
  client::Channel channel = client::Channel::Live;
  std::int64_t updated_at = 0;
  std::uint64_t versions = 0;
  std::optional<std::string> device_name;
};

struct ProfileDevice {
  std::int64_t id = 0;
  std::optional<std::string> name;
  bool current = false;
};

struct Profile {
  std::int64_t id = 0;
  std::string name;
  std::int64_t created_at = 0;
  std::vector<ProfileLine> lines;
  std::vector<ProfileDevice> devices;
};

struct Device {
  std::int64_t id = 0;
  std::optional<std::string> name;
  std::optional<std::string> os;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> last_seen;
  bool current = false;
};

struct VerifiedCharacter {
  std::string name;
  std::int64_t verified_at = 0;
};

struct WaitingCharacter {
  std::string name;
  std::string code;
  std::int64_t expires_at = 0;
};

struct Characters {
  std::vector<VerifiedCharacter> characters;
  std::vector<WaitingCharacter> waiting;
};

struct Verification {
  std::string name;
  bool verified = false;
  std::optional<std::string> code;
  std::optional<std::int64_t> expires_at;
  std::optional<std::string> error;  // "not_yet" and the server's other words
  std::optional<std::int64_t> retry_after;
};

// A file of a version's list or of the line's screenshots: the client's own
// file record ("modified" 0 when the server gives none).
using RemoteFile = client::FileEntry;

struct MarketFile {
  std::string path;
  std::string sha256;
  std::uint64_t size = 0;
};

struct ShotsFilter {
  std::vector<std::string> skip_events;
  std::vector<std::string> skip_characters;
};

// One-member replies ("struct R").
struct PartsReply {
  changes::PartSet parts;
};
struct RecoveryCodesReply {
  std::vector<std::string> recovery_codes;
};
struct LineShotsReply {
  std::vector<RemoteFile> shots;
};
struct DevicesReply {
  std::vector<Device> devices;
};
struct MissingReply {
  std::vector<std::string> missing;
};
struct ProfilesReply {
  std::vector<Profile> profiles;
  std::optional<std::int64_t> current;
};
struct NicknamesReply {
  std::map<std::string, std::string> nicknames;  // character number → nickname
};
struct IdReply {
  std::int64_t id = 0;
};
struct TagsReply {
  std::vector<std::string> tags;
};

template <>
json::Read<Login> read_record<Login>(const json::Value& v);
template <>
json::Read<Way> read_record<Way>(const json::Value& v);
template <>
json::Read<Shots> read_record<Shots>(const json::Value& v);
template <>
json::Read<Me> read_record<Me>(const json::Value& v);
template <>
json::Read<ProfileLine> read_record<ProfileLine>(const json::Value& v);
template <>
json::Read<ProfileDevice> read_record<ProfileDevice>(const json::Value& v);
template <>
json::Read<Profile> read_record<Profile>(const json::Value& v);
template <>
json::Read<Device> read_record<Device>(const json::Value& v);
template <>
json::Read<VerifiedCharacter> read_record<VerifiedCharacter>(const json::Value& v);
template <>
json::Read<WaitingCharacter> read_record<WaitingCharacter>(const json::Value& v);
template <>
json::Read<Characters> read_record<Characters>(const json::Value& v);
template <>
json::Read<Verification> read_record<Verification>(const json::Value& v);
template <>
json::Read<RemoteFile> read_record<RemoteFile>(const json::Value& v);
template <>
json::Read<MarketFile> read_record<MarketFile>(const json::Value& v);
template <>
json::Read<ShotsFilter> read_record<ShotsFilter>(const json::Value& v);
template <>
json::Read<PartsReply> read_record<PartsReply>(const json::Value& v);
template <>
json::Read<RecoveryCodesReply> read_record<RecoveryCodesReply>(const json::Value& v);
template <>
json::Read<LineShotsReply> read_record<LineShotsReply>(const json::Value& v);
template <>
json::Read<DevicesReply> read_record<DevicesReply>(const json::Value& v);
template <>
json::Read<MissingReply> read_record<MissingReply>(const json::Value& v);
template <>
json::Read<ProfilesReply> read_record<ProfilesReply>(const json::Value& v);
template <>
json::Read<NicknamesReply> read_record<NicknamesReply>(const json::Value& v);
template <>
json::Read<IdReply> read_record<IdReply>(const json::Value& v);
template <>
json::Read<TagsReply> read_record<TagsReply>(const json::Value& v);

// A list of records: a JSON array only; the first element that fails fails it.
template <class T>
json::Read<std::vector<T>> read_records(const json::Value& v) {
  return json::read_list<T>(v, read_record<T>);
}

// Page writers, from the tables that read the records: an object with every
// field in declared order, none as null, defaults as the value taken, parts
// in declared order, channels as words.
json::Value to_json(const Way& way);
json::Value to_json(const Shots& shots);
json::Value to_json(const Me& me);
json::Value to_json(const ProfileLine& line);
json::Value to_json(const ProfileDevice& device);
json::Value to_json(const Profile& profile);
json::Value to_json(const Device& device);
json::Value to_json(const VerifiedCharacter& character);
json::Value to_json(const WaitingCharacter& character);
json::Value to_json(const Characters& characters);
json::Value to_json(const Verification& verification);
// Also the body of the filter update.
json::Value to_json(const ShotsFilter& filter);
// One file of a market item being published or updated.
json::Value to_json(const MarketFile& file);
// A file as the server's records and a version's file list carry it,
// "compare" null when none; a screenshot's record leaves "compare" out.
json::Value to_json(const RemoteFile& file);
json::Value shot_file_json(const RemoteFile& file);
// The devices in the order the server gave them.
json::Value devices_to_json(const std::vector<Device>& devices);
json::Value profiles_to_json(const std::vector<Profile>& profiles);

}  // namespace orvel::api
