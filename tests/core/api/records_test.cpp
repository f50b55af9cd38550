/*
 * Reads JSON texts into the API's record types and pins what comes out: the member values, the
 * exact error message, or the JSON written back for the page. Texts go through ok() when they must
 * be read and through fails() when they must be refused, and both call read_record, so a test is
 * mostly a pair of input and expected result. Records are accepted as objects or as arrays of
 * their values in declared order, and both forms are covered. The last test derives the array form
 * from the page writers, which ties reader and writer to the same member order.
 */
#include "core/api/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/api/version.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "tests/fixtures/json_text.hpp"

using namespace orvel;
using fixtures::P;
using namespace orvel::api;
using changes::Part;

namespace {

// Reads a text that must be accepted. A refusal is recorded with the text and its message, and the
// test goes on, because gtest's fatal assertions cannot be used in a function that returns a
// value.
template <class T>
T ok(std::string_view text) {
  auto r = read_record<T>(P(text));
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().message);
  // A default record stands in after a failure, so callers can use members without a check; their
  // own expectations may then fail as well.
  return r ? *r : T{};
}

// The counterpart of ok(): returns the error message of a text that must be refused. If it is read
// after all, the result is "(read)", which matches no expected message, so the comparison fails
// too.
template <class T>
std::string fails(std::string_view text) {
  auto r = read_record<T>(P(text));
  EXPECT_FALSE(r.has_value()) << text;
  return r ? std::string("(read)") : r.error().message;
}

// A row for tables made of literals alone. Tables whose texts are put together at run time use
// pairs of std::string instead, since a pointer into a temporary string would dangle.
struct Failure {
  const char* text;
  const char* error;
};

// Members without the braces around them, so that me() can add more. What is left out here, such
// as email, shots, choice and profile, has a default.
constexpr const char* kMeBase =
    R"("user":"ana","totp":false,"recovery_left":3,"used":10,"quota":20)";

// The comma goes in only when something follows, since JSON allows none before the closing brace.
// Extra members come last, so a repeated key in them would override the base value.
std::string me(std::string_view extra) {
  return "{" + std::string(kMeBase) + (extra.empty() ? "" : ",") + std::string(extra) + "}";
}

}  // namespace

TEST(ApiRecords, MeDefaultsAndPageText) {
  Me m = ok<Me>(me(""));
  EXPECT_FALSE(m.email);
  EXPECT_FALSE(m.profile);
  EXPECT_EQ(m.shots.limit, 0u);
  EXPECT_TRUE(m.shots.ways.empty());
  // A missing choice means the default parts, not none; an explicit empty list, tested further
  // down, stays empty.
  EXPECT_EQ(m.choice, changes::default_parts());
  EXPECT_EQ(
      json::write(to_json(m)),
      R"({"user":"ana","email":null,"totp":false,"recovery_left":3,"used":10,"quota":20,)"
      R"("shots":{"limit":0,"used":0,"base":0,"max":0,"ways":[],"invite":"","invites_pending":0},)"
      R"("choice":["hotkeys","options","characters","minimap"],"profile":null})");

  // Keys in another order, unknown and case-different keys, a repeated key:
  // the page text still has the declared order and the later value.
  Me r = ok<Me>(
      R"({"profile":-4,"choice":["minimap","hotkeys","minimap"],"USER":1,"x":{"a":[null]},)"
      R"("quota":2,"used":1,"recovery_left":4294967295,"totp":true,"email":null,"user":"a","user":"b",)"
      R"("shots":[5,1,0,9,[["invite",1,3,100,50]],"CODE"]})");
  // Shots comes as six of its seven values, so invites_pending falls back to 0. The choice is a
  // set: minimap, hotkeys, minimap is written as hotkeys, minimap. 4294967295 is the largest value
  // a u32 can hold.
  EXPECT_EQ(
      json::write(to_json(r)),
      R"({"user":"b","email":null,"totp":true,"recovery_left":4294967295,"used":1,"quota":2,)"
      R"("shots":{"limit":5,"used":1,"base":0,"max":9,"ways":[{"way":"invite","count":1,"max":3,)"
      R"("earned":100,"worth":50}],"invite":"CODE","invites_pending":0},"choice":["hotkeys","minimap"],)"
      R"("profile":-4})");

  EXPECT_TRUE(ok<Me>(me(R"("choice":[])")).choice.empty());
  // Six values fill user to quota; the three members after them take the same defaults as keys
  // missing from an object.
  Me arr = ok<Me>(R"(["ana",null,true,0,1,2])");
  EXPECT_EQ(arr.user, "ana");
  EXPECT_EQ(arr.choice, changes::default_parts());
}

// The messages are compared whole, so their wording is part of what is tested. When several
// required members are missing, the first in declared order is named: a text without user and
// quota reports user.
TEST(ApiRecords, MeFailuresAndTheirPrecedence) {
  // Numbers are not converted: 5.0 and 1e3 are refused for a u64 although both are whole, and
  // 4294967296 is one past the u32 range. An array may be neither too short for the required
  // members nor longer than the nine declared.
  const std::string cases[][2] = {
      {"null", "invalid type: null, expected struct Me"},
      {R"("ana")", "invalid type: string \"ana\", expected struct Me"},
      {me(R"("choice":null)"), "invalid type: null, expected a sequence"},
      {me(R"("choice":["hotkeys","maps"])"),
       "unknown variant `maps`, expected one of `hotkeys`, `options`, `characters`, `minimap`, "
       "`screenshots`"},
      {me(R"("shots":null)"), "invalid type: null, expected struct Shots"},
      {me(R"("shots":{"limit":1})"), "missing field `used`"},
      {me(R"("email":7)"), "invalid type: integer `7`, expected a string"},
      {R"({"user":"a","recovery_left":1,"used":1,"quota":1})", "missing field `totp`"},
      {R"({"totp":true,"recovery_left":1,"used":1})", "missing field `user`"},
      // Errors of present keys come in body order and before missing fields.
      {R"({"quota":-1,"used":5.0})", "invalid value: integer `-1`, expected u64"},
      {R"({"used":5.0,"quota":-1})", "invalid type: floating point `5.0`, expected u64"},
      {R"({"used":1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"recovery_left":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"recovery_left":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"profile":"3"})", "invalid type: string \"3\", expected i64"},
      {R"(["ana",null,true])", "invalid length 3, expected struct Me with 9 elements"},
      {R"(["ana",null,true,0,1,2,[0,0],[],null,1])",
       "invalid length 10, expected fewer elements in array"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(fails<Me>(text), error) << text;
}

// Whether a value may be left off the end of an array is decided for each member, and it is not
// the same question as whether its key may be missing from an object.
TEST(ApiRecords, ArrayFormsOfNestedRecords) {
  Shots s = ok<Shots>("[100,20]");
  EXPECT_EQ(s.limit, 100u);
  EXPECT_EQ(s.used, 20u);
  EXPECT_EQ(s.invite, "");
  // Only current is left off here. The null for last_seen has to be present: the same array
  // without it is refused below with length 4.
  Device d = ok<Device>(R"([7,"pc",null,100,null])");
  EXPECT_FALSE(d.current);
  EXPECT_FALSE(d.last_seen);
  ProfileDevice pd = ok<ProfileDevice>(R"({"id":-2})");
  EXPECT_FALSE(pd.name);
  EXPECT_FALSE(pd.current);
  Verification v = ok<Verification>(R"(["hero"])");
  EXPECT_EQ(v.name, "hero");
  EXPECT_FALSE(v.verified);
  EXPECT_FALSE(v.retry_after);
  // An object may omit device_name, but the array form needs at least a null in its place, as the
  // failing three-element line below shows.
  EXPECT_FALSE(ok<ProfileLine>(R"({"channel":"test","updated_at":1,"versions":2})").device_name);
  // An enum value may also come as an object with the name as its single key and null as the
  // value.
  EXPECT_EQ(ok<ProfileLine>(R"([{"test":null},1,2,null])").channel, client::Channel::Test);
  // Empty lists are fine but both have to be there; without waiting the read fails, as checked
  // below.
  EXPECT_TRUE(ok<Characters>(R"({"characters":[],"waiting":[]})").characters.empty());

  const Failure cases[] = {
      {"[1]", "invalid length 1, expected struct Shots with 7 elements"},
      {"[1,2,3,4,[],\"\",0,8]", "invalid length 8, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(fails<Shots>(c.text), c.error) << c.text;
  EXPECT_EQ(fails<Device>(R"([7,"pc",null,100])"),
            "invalid length 4, expected struct Device with 6 elements");
  EXPECT_EQ(fails<ProfileLine>(R"(["live",1,2])"),
            "invalid length 3, expected struct ProfileLine with 4 elements");
  EXPECT_EQ(fails<Characters>(R"({"characters":[]})"), "missing field `waiting`");
  EXPECT_EQ(fails<Login>(R"({"user":"a","token":null})"), "invalid type: null, expected a string");
  EXPECT_EQ(fails<Way>(R"(["2fa",1,1,5])"),
            "invalid length 4, expected struct Way with 5 elements");
}

// Unlike the changes of a version, these lists do not skip what they cannot read. The error is
// that of the innermost value, with no path to it: the second device's id 1.5 is reported just as
// it would be alone.
TEST(ApiRecords, OneBadElementFailsTheWholeReply) {
  EXPECT_EQ(
      fails<ProfilesReply>(
          R"({"profiles":[{"id":1,"name":"a","created_at":0,"lines":[{"channel":"beta","updated_at":1,"versions":1}]}]})"),
      "unknown variant `beta`, expected `live` or `test`");
  EXPECT_EQ(
      fails<DevicesReply>(R"({"devices":[{"id":1,"created_at":0},{"id":1.5,"created_at":0}]})"),
      "invalid type: floating point `1.5`, expected i64");
}

TEST(ApiRecords, Version) {
  // Again members without braces. None of them can be left out, as the missing-field rows below
  // show for id, reason and pinned.
  constexpr const char* kMin =
      R"("id":9,"created_at":100,"reason":"change","files":2,"size":30,"pinned":false)";
  auto version = [&](std::string_view extra) {
    return "{" + std::string(kMin) + (extra.empty() ? "" : ",") + std::string(extra) + "}";
  };
  Version v = ok<Version>(version(R"("extra":{"deep":[1]})"));
  EXPECT_EQ(v.id, 9);
  EXPECT_FALSE(v.device_name);
  EXPECT_FALSE(v.restored_from);
  EXPECT_TRUE(v.changes.empty());
  EXPECT_TRUE(v.file_list.empty());

  // Only the changes this program knows stay, in their order.
  Version lenient = ok<Version>(version(
      R"("changes":[{"kind":"option","key":"fps","from":30,"to":60},{"kind":"weather","x":1},7,)"
      R"({"kind":"option"},{"kind":"markers"}],"restored_from":null,)"
      R"("file_list":[["minimap/a.png","ab",3],{"path":"p","sha256":"cd","size":1,"modified":5,"compare":null}])"));
  // Of the five entries two stay: the complete option and markers. Dropped are an unknown kind, a
  // plain number, and an option without its values, so a known kind alone is not enough.
  ASSERT_EQ(lenient.changes.size(), 2u);
  EXPECT_EQ(lenient.changes[0].kind(), "option");
  EXPECT_EQ(lenient.changes[1].kind(), "markers");
  ASSERT_EQ(lenient.file_list.size(), 2u);
  // The first file is an array of three values, which leaves modified at 0; the second is an
  // object that gives it.
  EXPECT_EQ(lenient.file_list[0].modified, 0);
  EXPECT_EQ(lenient.file_list[1].modified, 5);

  // Leniency ends at the elements: a changes value that is no list fails a version read alone. A
  // bad value is reported even when required members are missing too, and 9223372036854775808 is
  // one past the i64 range.
  const std::string cases[][2] = {
      {version(R"("changes":null)"), "invalid type: null, expected a sequence"},
      {version(R"("changes":{})"), "invalid type: map, expected a sequence"},
      {version(R"("restored_from":"5")"), "invalid type: string \"5\", expected i64"},
      {version(R"("file_list":[["p","s"]])"),
       "invalid length 2, expected struct RemoteFile with 5 elements"},
      {R"({"id":1,"created_at":1,"files":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"size":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"pinned":0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"id":1,"created_at":1,"files":1,"pinned":true})", "missing field `reason`"},
      {R"({"Id":1,"created_at":1,"reason":"x","files":1,"size":1,"pinned":true})",
       "missing field `id`"},
      {R"({"id":1,"created_at":1,"reason":"x","files":1,"size":1})", "missing field `pinned`"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(fails<Version>(text), error) << text;

  // The array form: changes (9) and file_list (11) may be left off, pinned (10) may not.
  const std::string eight = R"(1,2,"pc","linux","1.0","first",null,3,4)";
  // The length in the message is the position of the first required value that is absent, not
  // always the size of the array. With nine values, changes at 9 is defaulted and the read stops
  // at pinned, so the message says 10, the same as with ten values.
  const Failure arrays[] = {
      {R"([1,2,"pc","linux","1.0","first",null,3])",
       "invalid length 8, expected struct Version with 12 elements"},
      {"[1,2,\"pc\",\"linux\",\"1.0\",\"first\",null,3,4]",
       "invalid length 10, expected struct Version with 12 elements"},
      {"[1,2,\"pc\",\"linux\",\"1.0\",\"first\",null,3,4,[]]",
       "invalid length 10, expected struct Version with 12 elements"},
      {"[1,2,\"pc\",\"linux\",\"1.0\",\"first\",null,3,4,[],true,[],0]",
       "invalid length 13, expected fewer elements in array"},
  };
  for (const auto& c : arrays) EXPECT_EQ(fails<Version>(c.text), c.error) << c.text;
  // Eleven values reach pinned at position 10, and the file list after it is defaulted.
  Version eleven = ok<Version>("[" + eight + ",[],true]");
  EXPECT_TRUE(eleven.pinned);
  EXPECT_TRUE(eleven.file_list.empty());
  EXPECT_EQ(*eleven.os, "linux");
  // With all twelve members present, the one file is itself an array, holding four of its five
  // values.
  EXPECT_EQ(ok<Version>("[" + eight + R"(,[],false,[["a","b",1,null]]])").file_list.size(), 1u);

  // In a page of history a change list that is no list reads as none, in
  // either form; the rest of the version is read as strictly as alone.
  VersionsReply page = ok<VersionsReply>(R"({"versions":[)" + version(R"("changes":null)") + ",[" +
                                         eight + R"(,"not a list",true],)" +
                                         version(R"("changes":[{"kind":"markers"},7])") + "]}");
  // All three versions stay on the page: a change list that cannot be read empties only itself. In
  // the third, the list is valid and its elements are filtered as usual, so markers stays and 7
  // goes.
  ASSERT_EQ(page.versions.size(), 3u);
  EXPECT_TRUE(page.versions[0].changes.empty());
  EXPECT_TRUE(page.versions[1].changes.empty());
  EXPECT_TRUE(page.versions[1].pinned);
  ASSERT_EQ(page.versions[2].changes.size(), 1u);
  // The base already has pinned as false; the repeated key with 1 is the one that counts. The
  // changes object passes without an error, so the message is about pinned.
  EXPECT_EQ(fails<VersionsReply>(R"({"versions":[)" + version(R"("changes":{},"pinned":1)") + "]}"),
            "invalid type: integer `1`, expected a boolean");
}

TEST(ApiRecords, FilesAndFilter) {
  RemoteFile f = ok<RemoteFile>(R"(["conf/clientoptions.json","ab",3])");
  EXPECT_EQ(f.modified, 0);
  EXPECT_FALSE(f.compare);
  // A market file has no optional values, so two of three are too few, while a RemoteFile may end
  // after its size.
  EXPECT_EQ(fails<MarketFile>(R"(["a","b"])"),
            "invalid length 2, expected struct MarketFile with 3 elements");
  EXPECT_EQ(json::write(to_json(ok<MarketFile>(R"({"size":3,"sha256":"ab","path":"p"})"))),
            R"({"path":"p","sha256":"ab","size":3})");

  // Both lists of the filter may be missing, so an empty object and an empty array are complete
  // filters. A null is still refused: missing and null are not the same here.
  EXPECT_TRUE(ok<ShotsFilter>("{}").skip_events.empty());
  EXPECT_TRUE(ok<ShotsFilter>("[]").skip_characters.empty());
  EXPECT_EQ(fails<ShotsFilter>(R"({"skip_events":null})"),
            "invalid type: null, expected a sequence");
  // These are plain lists, so the repeated "b" survives and only the keys move into declared
  // order. Parts, in contrast, collapse into a set.
  EXPECT_EQ(json::write(to_json(
                ok<ShotsFilter>(R"({"skip_characters":["b","b"],"skip_events":["death"]})"))),
            R"({"skip_events":["death"],"skip_characters":["b","b"]})");
}

TEST(ApiRecords, OneMemberReplies) {
  // Order and repeats in the reply do not matter, because the parts are compared as a set.
  EXPECT_EQ(ok<PartsReply>(R"({"parts":["options","hotkeys","options"]})").parts,
            (changes::PartSet{Part::Hotkeys, Part::Options}));
  EXPECT_EQ(ok<PartsReply>(R"({"parts":[{"minimap":null}]})").parts,
            changes::PartSet{Part::Minimap});
  // The object form of an enum needs exactly one key to name the variant, so an empty object is an
  // error of its own.
  EXPECT_EQ(fails<PartsReply>(R"({"parts":[{}]})"),
            "invalid value: map, expected map with a single key");
  // Only the first 19 characters are compared, enough to show that the unknown name is reported
  // without repeating the list of known parts.
  EXPECT_EQ(fails<PartsReply>(R"({"parts":["hotkeys","pvp"]})").substr(0, 19),
            "unknown variant `pv");
  // A reply with one member says "element" in the singular; the two-member reply below has the
  // plural.
  EXPECT_EQ(fails<PartsReply>("[]"), "invalid length 0, expected struct R with 1 element");

  ProfilesReply p = ok<ProfilesReply>(R"({"profiles":[[1,"main",5]]})");
  ASSERT_EQ(p.profiles.size(), 1u);
  // The current profile may be missing from the object form, yet in the array form its place must
  // be filled: one value alone fails below with length 1.
  EXPECT_FALSE(p.current);
  EXPECT_EQ(*ok<ProfilesReply>(R"([[],-3])").current, -3);
  EXPECT_EQ(fails<ProfilesReply>("[[]]"), "invalid length 1, expected struct R with 2 elements");
  EXPECT_EQ(json::write(profiles_to_json(p.profiles)),
            R"([{"id":1,"name":"main","created_at":5,"lines":[],"devices":[]}])");

  // Ids are kept as strings and come out in string order, so "20" stands before "3". Code that
  // needs numeric order has to sort for itself.
  NicknamesReply n = ok<NicknamesReply>(R"({"nicknames":{"20":"b","10":"a","3":"c"}})");
  std::string order;
  for (const auto& [id, name] : n.nicknames) order += id + "=" + name + ";";
  EXPECT_EQ(order, "10=a;20=b;3=c;");
  // One nickname of the wrong type fails the whole map; the valid entry before it is not returned.
  EXPECT_EQ(fails<NicknamesReply>(R"({"nicknames":{"1":"a","2":5}})"),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(fails<NicknamesReply>(R"({"nicknames":[]})"), "invalid type: sequence, expected a map");

  // The unknown member is skipped whatever its type, so a reply may gain members without breaking
  // this read.
  EXPECT_EQ(ok<IdReply>(R"({"note":[1,2],"id":-7})").id, -7);
  EXPECT_EQ(fails<IdReply>(R"({"ok":true})"), "missing field `id`");
  EXPECT_EQ(ok<MissingReply>(R"({"missing":["ab"]})").missing.size(), 1u);
  EXPECT_EQ(ok<LineShotsReply>(R"({"shots":[["screenshots/a.png","ab",1]]})").shots.size(), 1u);
  EXPECT_EQ(ok<VersionsReply>(R"({"versions":[]})").versions.size(), 0u);
}

TEST(ApiRecords, PageWriters) {
  // Optional members without a value are written as null rather than left out, so each device in
  // the page text has the same keys. The second device comes from an array and is written no
  // differently.
  Device d = ok<Device>(R"({"current":true,"created_at":3,"id":-1,"os":"linux"})");
  EXPECT_EQ(json::write(devices_to_json({d, ok<Device>(R"([2,"b","windows",4,9,false])")})),
            R"([{"id":-1,"name":null,"os":"linux","created_at":3,"last_seen":null,"current":true},)"
            R"({"id":2,"name":"b","os":"windows","created_at":4,"last_seen":9,"current":false}])");
  // A missing verified is written as false, while the other absent members become null.
  EXPECT_EQ(
      json::write(
          to_json(ok<Verification>(R"({"retry_after":30,"error":"not_yet","name":"hero"})"))),
      R"({"name":"hero","verified":false,"code":null,"expires_at":null,"error":"not_yet","retry_after":30})");
  EXPECT_EQ(
      json::write(to_json(ok<Characters>(
          R"({"waiting":[{"expires_at":9,"code":"X1","name":"b"}],"characters":[["a",1]]})"))),
      R"({"characters":[{"name":"a","verified_at":1}],"waiting":[{"name":"b","code":"X1","expires_at":9}]})");
  // The quote in the name has to be escaped again on the way out. The nested device is given as id
  // and name only and gains current as false.
  EXPECT_EQ(
      json::write(to_json(ok<Profile>(
          R"({"devices":[[4,null]],"lines":[{"device_name":"pc","versions":2,"updated_at":7,"channel":"test"}],)"
          R"("created_at":1,"name":"n\"q","id":3})"))),
      R"({"id":3,"name":"n\"q","created_at":1,"lines":[{"channel":"test","updated_at":7,"versions":2,)"
      R"("device_name":"pc"}],"devices":[{"id":4,"name":null,"current":false}]})");
}

namespace {

// A record's array form holds its members in the order its page writer
// writes them, and a short array is told the count of those members: the
// length text follows the field table, whatever is added to it.
template <class T>
void array_form_matches_writer(std::string_view type) {
  // A default record is enough to learn the member names, their order and their number from the
  // writer, so no list of members has to be kept here.
  const json::Value written = to_json(T{});
  json::Value values = json::Value::array();
  // Dropping the keys and keeping the order turns the object form into the array form. A reader
  // that expects another order can then meet a value of the wrong type.
  for (const auto& [key, member] : written.items()) values.push_back(member);
  auto back = read_record<T>(values);
  ASSERT_TRUE(back) << type << ": " << back.error().message;
  // Comparing the written texts spares the record types an equality operator.
  EXPECT_EQ(json::write(to_json(*back)), json::write(written)) << type;

  const std::size_t n = written.size();
  const std::string text = "struct " + std::string(type) + " with " + std::to_string(n) +
                           (n == 1 ? " element" : " elements");
  // An empty array has to fail, so this fits only types with at least one required member.
  // ShotsFilter, which reads from an empty array, could not be passed here.
  auto empty = read_record<T>(json::Value::array());
  ASSERT_FALSE(empty) << type;
  // Only the end of the message is compared, which leaves out the position of the missing value
  // and checks the type name and the member count.
  EXPECT_TRUE(empty.error().message.ends_with("expected " + text)) << empty.error().message;
}

}  // namespace

// The name is passed as text because the error message contains it, and it must match the reader's
// spelling exactly. A record added here needs a to_json, a default constructor and a required
// member.
TEST(ApiRecords, ArrayFormsFollowTheFieldTables) {
  array_form_matches_writer<Way>("Way");
  array_form_matches_writer<Shots>("Shots");
  array_form_matches_writer<Me>("Me");
  array_form_matches_writer<ProfileLine>("ProfileLine");
  array_form_matches_writer<ProfileDevice>("ProfileDevice");
  array_form_matches_writer<Profile>("Profile");
  array_form_matches_writer<Device>("Device");
  array_form_matches_writer<VerifiedCharacter>("VerifiedCharacter");
  array_form_matches_writer<WaitingCharacter>("WaitingCharacter");
  array_form_matches_writer<Characters>("Characters");
  array_form_matches_writer<Verification>("Verification");
  array_form_matches_writer<MarketFile>("MarketFile");
}
