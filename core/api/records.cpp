/*
 * Turns the sync server's JSON replies into typed records, and turns the records the page sees
 * back into JSON. Each record has one table whose rows tie a JSON name to a member, a reader, a
 * presence and, where needed, a writer. Two macros near the end join a table to its type text and
 * define the read_record specialization and, for written records, the to_json overload. Nested
 * records and lists reach one another's tables through those same functions, so a failure deep
 * inside comes back as the outer record's failure.
 */
#include "core/api/records.hpp"

#include <iterator>
#include <span>

#include "core/json/record.hpp"

namespace orvel::api {

using json::field;
using json::Field;
using json::Presence;
using json::RecordSpec;
using json::Value;

namespace {

// In the tables below Optional goes only on members held in a std::optional, while Defaulted also
// goes on plain numbers, flags and lists.
constexpr auto Required = Presence::Required;
constexpr auto Optional = Presence::Optional;
constexpr auto Defaulted = Presence::Defaulted;

// The first value that is not a string fails the whole map, so a caller never gets a partial one.
// An empty object is a valid, empty map.
json::Read<std::map<std::string, std::string>> read_nickname_map(const Value& v) {
  if (!v.is_object()) return std::unexpected(json::type_error(v, "a map"));
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : v.items()) {
    auto text = json::read_string(value);
    if (!text) return std::unexpected(text.error());
    // Keys stay text and std::map sorts them as text, so "10" comes before "9".
    out[key] = std::move(*text);
  }
  return out;
}

// Nested records and their lists are written by their own tables.
template <class T>
Value write_one(const T& record) {
  // Overload resolution picks the writer by the record's type. The overloads are declared in the
  // header and defined further down, which lets a table name write_one<Shots> before the spec for
  // Shots exists.
  return to_json(record);
}
template <class T>
Value write_list(const std::vector<T>& list) {
  // Every element goes through write_one<T>, so a type needs its own to_json before a list of it
  // can be written.
  return json::list_value<write_one<T>>(list);
}

// The page gets the channel's word, not the enum's number. kProfileLine pairs this with
// client::read_channel, so the two must agree on the words.
Value write_channel(client::Channel channel) { return std::string(client::channel_word(channel)); }

const Field<Login> kLogin[] = {
    field<&Login::token, json::read_string>("token", Required),
    field<&Login::user, json::read_string>("user", Required),
};

// The readers follow the members' widths, u32 for count and max, u64 for earned and worth;
// widening a member means changing its reader here too. One missing field fails this Way, then the
// list, then the Shots that holds it.
const Field<Way> kWay[] = {
    field<&Way::way, json::read_string>("way", Required),
    field<&Way::count, json::read_u32>("count", Required),
    field<&Way::max, json::read_u32>("max", Required),
    field<&Way::earned, json::read_u64>("earned", Required),
    field<&Way::worth, json::read_u64>("worth", Required),
};

// Only limit and used must be sent. {"limit": 0, "used": 0} is enough: the other numbers stay 0,
// ways and invite stay empty.
const Field<Shots> kShots[] = {
    field<&Shots::limit, json::read_u64>("limit", Required),
    field<&Shots::used, json::read_u64>("used", Required),
    field<&Shots::base, json::read_u64>("base", Defaulted),
    field<&Shots::max, json::read_u64>("max", Defaulted),
    field<&Shots::ways, read_records<Way>, write_list<Way>>("ways", Defaulted),
    field<&Shots::invite, json::read_string>("invite", Defaulted),
    field<&Shots::invites_pending, json::read_u32>("invites_pending", Defaulted),
};

// The shots row may be missing as a whole, but once it is sent, limit and used are required inside
// it. Without a choice the member keeps changes::default_parts(), which is not the same as an
// empty set sent by the server.
const Field<Me> kMe[] = {
    field<&Me::user, json::read_string>("user", Required),
    field<&Me::email, json::read_opt_string>("email", Optional),
    field<&Me::totp, json::read_bool>("totp", Required),
    field<&Me::recovery_left, json::read_u32>("recovery_left", Required),
    field<&Me::used, json::read_u64>("used", Required),
    field<&Me::quota, json::read_u64>("quota", Required),
    field<&Me::shots, read_record<Shots>, write_one<Shots>>("shots", Defaulted),
    field<&Me::choice, changes::read_part_set, changes::part_set_to_json>("choice", Defaulted),
    field<&Me::profile, json::read_opt_i64>("profile", Defaulted),
};

const Field<ProfileLine> kProfileLine[] = {
    field<&ProfileLine::channel, client::read_channel, write_channel>("channel", Required),
    field<&ProfileLine::updated_at, json::read_i64>("updated_at", Required),
    field<&ProfileLine::versions, json::read_u64>("versions", Required),
    field<&ProfileLine::device_name, json::read_opt_string>("device_name", Optional),
};

const Field<ProfileDevice> kProfileDevice[] = {
    field<&ProfileDevice::id, json::read_i64>("id", Required),
    field<&ProfileDevice::name, json::read_opt_string>("name", Optional),
    field<&ProfileDevice::current, json::read_bool>("current", Defaulted),
};

// Absent lines or devices leave empty lists. When they are sent, one bad ProfileLine or
// ProfileDevice fails the whole profile.
const Field<Profile> kProfile[] = {
    field<&Profile::id, json::read_i64>("id", Required),
    field<&Profile::name, json::read_string>("name", Required),
    field<&Profile::created_at, json::read_i64>("created_at", Required),
    field<&Profile::lines, read_records<ProfileLine>, write_list<ProfileLine>>("lines", Defaulted),
    field<&Profile::devices, read_records<ProfileDevice>, write_list<ProfileDevice>>("devices",
                                                                                     Defaulted),
};

// The read_opt readers let name, os and last_seen be null, while id and created_at must be real
// integers.
const Field<Device> kDevice[] = {
    field<&Device::id, json::read_i64>("id", Required),
    field<&Device::name, json::read_opt_string>("name", Optional),
    field<&Device::os, json::read_opt_string>("os", Optional),
    field<&Device::created_at, json::read_i64>("created_at", Required),
    field<&Device::last_seen, json::read_opt_i64>("last_seen", Optional),
    field<&Device::current, json::read_bool>("current", Defaulted),
};

const Field<VerifiedCharacter> kVerifiedCharacter[] = {
    field<&VerifiedCharacter::name, json::read_string>("name", Required),
    field<&VerifiedCharacter::verified_at, json::read_i64>("verified_at", Required),
};

const Field<WaitingCharacter> kWaitingCharacter[] = {
    field<&WaitingCharacter::name, json::read_string>("name", Required),
    field<&WaitingCharacter::code, json::read_string>("code", Required),
    field<&WaitingCharacter::expires_at, json::read_i64>("expires_at", Required),
};

// Both lists are required and read_records takes only an array, so an account with nothing to list
// must still send [] for each.
const Field<Characters> kCharacters[] = {
    field<&Characters::characters, read_records<VerifiedCharacter>, write_list<VerifiedCharacter>>(
        "characters", Required),
    field<&Characters::waiting, read_records<WaitingCharacter>, write_list<WaitingCharacter>>(
        "waiting", Required),
};

// Only name is required, so one record covers several answers: {"name": "X", "error": "not_yet"}
// reads as verified false with error set, and leaves code, expires_at and retry_after empty.
const Field<Verification> kVerification[] = {
    field<&Verification::name, json::read_string>("name", Required),
    field<&Verification::verified, json::read_bool>("verified", Defaulted),
    field<&Verification::code, json::read_opt_string>("code", Defaulted),
    field<&Verification::expires_at, json::read_opt_i64>("expires_at", Defaulted),
    field<&Verification::error, json::read_opt_string>("error", Defaulted),
    field<&Verification::retry_after, json::read_opt_i64>("retry_after", Defaulted),
};

// A time the server leaves null is unknown, as an absent one.
json::Read<std::int64_t> read_i64_or_zero(const Value& v) {
  auto read = json::read_opt_i64(v);
  if (!read) return std::unexpected(std::move(read.error()));
  // Null arrives here as an empty optional and becomes 0. A value of the wrong type has already
  // returned as an error, so it is not mistaken for an unknown time.
  return read->value_or(0);
}

// "compare" must stay the last row: kShotFileSpec takes all rows but the last, so a row added
// after it would put "compare" into screenshot records and drop the new field from them.
const Field<RemoteFile> kRemoteFile[] = {
    field<&RemoteFile::path, json::read_string>("path", Required),
    field<&RemoteFile::sha256, json::read_string>("sha256", Required),
    field<&RemoteFile::size, json::read_u64>("size", Required),
    field<&RemoteFile::modified, read_i64_or_zero>("modified", Defaulted),
    field<&RemoteFile::compare, json::read_opt_string>("compare", Defaulted),
};

const Field<MarketFile> kMarketFile[] = {
    field<&MarketFile::path, json::read_string>("path", Required),
    field<&MarketFile::sha256, json::read_string>("sha256", Required),
    field<&MarketFile::size, json::read_u64>("size", Required),
};

// An empty object is a valid filter with two empty lists; written back, it carries both names.
const Field<ShotsFilter> kShotsFilter[] = {
    field<&ShotsFilter::skip_events, json::read_strings>("skip_events", Defaulted),
    field<&ShotsFilter::skip_characters, json::read_strings>("skip_characters", Defaulted),
};

// From here on the tables serve replies that are only read, so their rows name a reader and no
// writer.
const Field<PartsReply> kPartsReply[] = {
    field<&PartsReply::parts, changes::read_part_set>("parts", Required)};
const Field<RecoveryCodesReply> kRecoveryCodesReply[] = {
    field<&RecoveryCodesReply::recovery_codes, json::read_strings>("recovery_codes", Required)};
// Screenshots are read with the full RemoteFile table, so "compare" is accepted here although
// shot_file_json leaves it out.
const Field<LineShotsReply> kLineShotsReply[] = {
    field<&LineShotsReply::shots, read_records<RemoteFile>>("shots", Required)};
const Field<DevicesReply> kDevicesReply[] = {
    field<&DevicesReply::devices, read_records<Device>>("devices", Required)};
const Field<MissingReply> kMissingReply[] = {
    field<&MissingReply::missing, json::read_strings>("missing", Required)};
const Field<ProfilesReply> kProfilesReply[] = {
    field<&ProfilesReply::profiles, read_records<Profile>>("profiles", Required),
    field<&ProfilesReply::current, json::read_opt_i64>("current", Optional),
};
const Field<NicknamesReply> kNicknamesReply[] = {
    field<&NicknamesReply::nicknames, read_nickname_map>("nicknames", Required)};
// A missing or non-integer id fails the read; the member's initial 0 is not used as a fallback.
const Field<IdReply> kIdReply[] = {field<&IdReply::id, json::read_i64>("id", Required)};
const Field<TagsReply> kTagsReply[] = {
    field<&TagsReply::tags, json::read_strings>("tags", Required)};

// Shared by the nine reply records, so an error that quotes this text does not tell which reply
// failed. The other records each give their own name.
constexpr std::string_view kReply = "struct R";

}  // namespace

// A record's one table reads it; the records the page sees are written from
// the same table, so a field is named once.
#define ORVEL_RECORD(T, type_text, fields)           \
  const RecordSpec<T> k##T##Spec{type_text, fields}; \
  template <>                                        \
  json::Read<T> read_record<T>(const Value& v) {     \
    return json::read_record(v, k##T##Spec);         \
  }
// For Way this defines kWaySpec, read_record<Way> and to_json(const Way&), all from kWay. The
// table must already exist at the point of use, and the type must be visible under the same name
// as the macro argument, because that name is pasted into the spec's.
#define ORVEL_WRITTEN_RECORD(T, type_text, fields) \
  ORVEL_RECORD(T, type_text, fields)               \
  Value to_json(const T& record) { return json::record_value(record, k##T##Spec); }

// Login gets a reader only, so there is no to_json here that would write its token.
ORVEL_RECORD(Login, "struct Login", kLogin)
ORVEL_WRITTEN_RECORD(Way, "struct Way", kWay)
ORVEL_WRITTEN_RECORD(Shots, "struct Shots", kShots)
ORVEL_WRITTEN_RECORD(Me, "struct Me", kMe)
ORVEL_WRITTEN_RECORD(ProfileLine, "struct ProfileLine", kProfileLine)
ORVEL_WRITTEN_RECORD(ProfileDevice, "struct ProfileDevice", kProfileDevice)
ORVEL_WRITTEN_RECORD(Profile, "struct Profile", kProfile)
ORVEL_WRITTEN_RECORD(Device, "struct Device", kDevice)
ORVEL_WRITTEN_RECORD(VerifiedCharacter, "struct VerifiedCharacter", kVerifiedCharacter)
ORVEL_WRITTEN_RECORD(WaitingCharacter, "struct WaitingCharacter", kWaitingCharacter)
ORVEL_WRITTEN_RECORD(Characters, "struct Characters", kCharacters)
ORVEL_WRITTEN_RECORD(Verification, "struct Verification", kVerification)
ORVEL_WRITTEN_RECORD(RemoteFile, "struct RemoteFile", kRemoteFile)
ORVEL_WRITTEN_RECORD(MarketFile, "struct MarketFile", kMarketFile)
// Both fields take a default, so no length error can name it.
ORVEL_WRITTEN_RECORD(ShotsFilter, "struct ShotsFilter", kShotsFilter)
ORVEL_RECORD(PartsReply, kReply, kPartsReply)
ORVEL_RECORD(RecoveryCodesReply, kReply, kRecoveryCodesReply)
ORVEL_RECORD(LineShotsReply, kReply, kLineShotsReply)
ORVEL_RECORD(DevicesReply, kReply, kDevicesReply)
ORVEL_RECORD(MissingReply, kReply, kMissingReply)
ORVEL_RECORD(ProfilesReply, kReply, kProfilesReply)
ORVEL_RECORD(NicknamesReply, kReply, kNicknamesReply)
ORVEL_RECORD(IdReply, kReply, kIdReply)
ORVEL_RECORD(TagsReply, kReply, kTagsReply)

#undef ORVEL_WRITTEN_RECORD
#undef ORVEL_RECORD

// Every field but the last, "compare".
const RecordSpec<RemoteFile> kShotFileSpec{
    "struct RemoteFile", std::span(kRemoteFile).first(std::size(kRemoteFile) - 1)};
// Four of the five rows remain: path, sha256, size and modified. to_json on the same file writes
// all five.
Value shot_file_json(const RemoteFile& file) { return json::record_value(file, kShotFileSpec); }

// The result is a bare list, without the "devices" key of the server's reply; profiles_to_json
// likewise leaves out the key and the reply's current.
Value devices_to_json(const std::vector<Device>& devices) { return write_list(devices); }
Value profiles_to_json(const std::vector<Profile>& profiles) { return write_list(profiles); }

}  // namespace orvel::api
