/*
 * Sends the account-level calls: profiles, the choice of parts, characters, nicknames and the
 * screenshot filter. Each function builds a small JSON body where one is needed, sends it through
 * the shared helpers, and returns either the typed value or the error it met. Names travel in
 * bodies and only numeric ids go into paths, so nothing here needs URL escaping. No state is kept,
 * so a caller that shows a list must fetch it again after a change.
 */
#include "core/api/profiles.hpp"

#include "core/api/call.hpp"

namespace orvel::api {

using json::Value;

namespace {

// profile_path(7, "use") gives "profiles/7/use". Unlike the market's item_path, the slash is
// always written, so the action must not be empty.
std::string profile_path(std::int64_t id, std::string_view action) {
  return "profiles/" + std::to_string(id) + "/" + std::string(action);
}

// Shared by the profile rename and the character calls, which all send {"name": ...}; a key added
// here would reach every one of them.
Value name_body(const std::string& name) {
  Value body = Value::object();
  body["name"] = name;
  return body;
}

}  // namespace

std::expected<ProfilesReply, ApiError> get_profiles(const ApiClient& client) {
  return call::fetch<ProfilesReply>(client, Method::Get, "profiles");
}

// A missing copy_from is sent as null rather than left out. The id returned is the new profile's,
// read from the reply.
std::expected<std::int64_t, ApiError> post_profile(const ApiClient& client, const std::string& name,
                                                   std::optional<std::int64_t> copy_from) {
  Value body = Value::object();
  body["name"] = name;
  body["copy_from"] = json::or_null(copy_from);
  auto r = post_json(client, "profiles", std::move(body));
  if (!r) return std::unexpected(std::move(r.error()));
  auto id = json::read_i64(json::member_or_null(*r, "id"));
  // A missing, null or non-integer id all end here with the same message; the reader's own text is
  // dropped.
  if (!id) return std::unexpected(ApiError::decode("sem id"));
  return *id;
}

// The id is in the path, so the body is an empty object.
std::expected<void, ApiError> post_profile_use(const ApiClient& client, std::int64_t id) {
  return call::post_void(client, profile_path(id, "use"), Value::object());
}

std::expected<void, ApiError> post_profile_rename(const ApiClient& client, std::int64_t id,
                                                  const std::string& name) {
  return call::post_void(client, profile_path(id, "rename"), name_body(name));
}

std::expected<void, ApiError> post_profile_delete(const ApiClient& client, std::int64_t id) {
  return call::post_void(client, profile_path(id, "delete"), Value::object());
}

// Returns only the part set of the reply, not the record around it.
std::expected<changes::PartSet, ApiError> get_choice(const ApiClient& client) {
  auto r = call::fetch<PartsReply>(client, Method::Get, "choice");
  if (!r) return std::unexpected(std::move(r.error()));
  return r->parts;
}

// The result is the set the server answers with, which may differ from the one sent, so callers
// should go on with the returned value.
std::expected<changes::PartSet, ApiError> put_choice(const ApiClient& client,
                                                     changes::PartSet parts) {
  Value body = Value::object();
  body["parts"] = changes::part_set_to_json(parts);
  auto r = call::fetch<PartsReply>(client, Method::Put, "choice", std::move(body));
  if (!r) return std::unexpected(std::move(r.error()));
  return r->parts;
}

std::expected<Characters, ApiError> get_characters(const ApiClient& client) {
  return call::fetch<Characters>(client, Method::Get, "characters");
}

// Differs from post_character_verify only in the path; both send the same body and read the reply
// the same way.
std::expected<Verification, ApiError> post_character_check(const ApiClient& client,
                                                           const std::string& name) {
  return post_for_verification(client, "characters/check", name_body(name));
}

std::expected<Verification, ApiError> post_character_verify(const ApiClient& client,
                                                            const std::string& name) {
  return post_for_verification(client, "characters/verify", name_body(name));
}

// Two levels of result: an error when the call failed, and false when it went through but the
// reply did not say ok.
std::expected<bool, ApiError> post_character_remove(const ApiClient& client,
                                                    const std::string& name) {
  auto r = post_json(client, "characters/remove", name_body(name));
  if (!r) return std::unexpected(std::move(r.error()));
  const Value& ok = json::member_or_null(*r, "ok");
  // The type is tested before the value is read, so only a literal true counts. A missing "ok", a
  // null, a 1 or the string "true" all give false.
  return ok.is_boolean() && ok.get<bool>();
}

// The character is the key and `name` the nickname for it. An empty name is sent as it is.
std::expected<void, ApiError> put_nickname(const ApiClient& client, const std::string& character,
                                           const std::string& name) {
  Value body = Value::object();
  body["character"] = character;
  body["name"] = name;
  auto r = put_json(client, "nicknames", std::move(body));
  if (!r) return std::unexpected(std::move(r.error()));
  // The reply has been checked for errors by now; its content is not needed.
  return {};
}

// Hands out the map by move, since the reply record ends with this call.
std::expected<std::map<std::string, std::string>, ApiError> get_nicknames(const ApiClient& client) {
  auto r = call::fetch<NicknamesReply>(client, Method::Get, "nicknames");
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(r->nicknames);
}

// Goes through send rather than call::fetch because read_shots_filter takes the raw reply. The
// reading and the writing call share that reader, so both give the filter in the same form.
std::expected<ShotsFilter, ApiError> get_shots_filter(const ApiClient& client) {
  auto reply = send(client, Request{Method::Get, "shots-filter", {}, {}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return read_shots_filter(*reply);
}

// Sends the whole filter, not just changed members, and returns the one read from the reply rather
// than the argument.
std::expected<ShotsFilter, ApiError> put_shots_filter(const ApiClient& client,
                                                      const ShotsFilter& filter) {
  auto reply = send(client, Request{Method::Put, "shots-filter", to_json(filter), {}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return read_shots_filter(*reply);
}

}  // namespace orvel::api
