// Profiles, the chosen parts, characters and their proof, nicknames and the
// screenshot filter.
#include <algorithm>
#include <map>

#include "core/changes/parts.hpp"
#include "core/json/access.hpp"
#include "core/text/text.hpp"
#include "devserver/routes.hpp"
#include "devserver/secrets.hpp"

namespace orvel::devserver {

namespace {

// Manages what an account keeps about its player: profiles with their version lines, the chosen
// parts, proven characters, nicknames and the screenshot filter. All of it lives in the account's
// JSON object, and handlers that alter it set `c.changed`. A profile holds only version ids, one
// list for each channel, while the version records lie in the account's `versions`, so copying or
// deleting a profile has to deal with both. A character is proven in two steps: verify puts a code
// in `waiting`, and check moves the entry to `characters` once it is marked found.
constexpr std::size_t kMaxProfiles = 20;
// Counted in code points of the trimmed name.
constexpr std::size_t kMaxProfileName = 60;
// 86,400, added to the store's clock when a code is issued.
constexpr std::int64_t kCodeLifetime = 24 * 3600;
// Sent along with a "not_yet" answer as advice; post_character_check does not hold back a call
// that comes sooner.
constexpr std::int64_t kRetryAfter = 60;

json::Value& profiles(Ctx& c) { return (*c.account)["profiles"]; }

// Gives null for an unknown id. The pointer leads into the account, so changes through it are
// stored, and it must not be used after the profile is erased.
json::Value* profile(Ctx& c, std::int64_t id) {
  auto& all = profiles(c);
  auto it = all.find(std::to_string(id));
  return it == all.end() ? nullptr : &*it;
}

// Builds the view of one profile by joining three places: its own lines, the account's versions
// for details of the latest one, and the account's devices that use it.
json::Value profile_record(Ctx& c, const json::Value& p) {
  json::Value v = json::Value::object();
  std::int64_t id = int_of(p, "id");
  v["id"] = id;
  v["name"] = text_of(p, "name");
  v["created_at"] = int_of(p, "created_at");
  json::Value lines = json::Value::array();
  for (const char* ch : {"live", "test"}) {
    const auto& ids = member(member(p, "lines"), ch);
    // A channel without versions is left out, so a new empty profile has no lines at all.
    if (!ids.is_array() || ids.empty()) continue;
    // New versions stand at the end of a line, so the last id is the latest: for [4, 9] the
    // details come from version 9 and the count is 2.
    const auto& latest =
        member(member(*c.account, "versions"), std::to_string(as_int(ids.back()).value_or(0)));
    json::Value line = json::Value::object();
    line["channel"] = ch;
    line["updated_at"] = int_of(latest, "created_at");
    line["versions"] = ids.size();
    line["device_name"] = member(latest, "device_name");
    lines.push_back(std::move(line));
  }
  v["lines"] = std::move(lines);
  json::Value devices = json::Value::array();
  for (const auto& [k, d] : member(*c.account, "devices").items()) {
    (void)k;
    // A device without a profile has no value here, which differs from every id, so it is listed
    // under none.
    if (opt_int_of(d, "profile") != id) continue;
    json::Value pd = json::Value::object();
    pd["id"] = int_of(d, "id");
    pd["name"] = member(d, "name");
    pd["current"] = int_of(d, "id") == c.device;
    devices.push_back(std::move(pd));
  }
  v["devices"] = std::move(devices);
  return v;
}

Reply get_profiles(Ctx& c) {
  json::Value list = json::Value::array();
  for (const auto& [k, p] : profiles(c).items()) {
    (void)k;
    list.push_back(profile_record(c, p));
  }
  // Ordered by number, because the keys are texts and "10" would come before "2".
  std::sort(list.begin(), list.end(), [](const json::Value& x, const json::Value& y) {
    return int_of(x, "id") < int_of(y, "id");
  });
  json::Value v = json::Value::object();
  v["profiles"] = std::move(list);
  v["current"] = opt(opt_int_of(device_of(c), "profile"));
  return json_reply(v);
}

// Only checks; callers trim the name again when they store it. Names need not be unique, since
// profiles are addressed by id.
std::optional<Reply> check_profile_name(const json::Value& name) {
  if (!name.is_string()) return bad_request("`name` must be a text");
  std::string trimmed = text::trim(name.get_ref<const std::string&>());
  if (trimmed.empty() || text::code_points(trimmed).size() > kMaxProfileName)
    return error_reply(400, "bad_profile_name", "1 to 60 characters");
  return std::nullopt;
}

Reply post_profile(Ctx& c) {
  if (auto bad = check_profile_name(member(c.body, "name"))) return *bad;
  const auto& from = member(c.body, "copy_from");
  json::Value* source = nullptr;
  // A null `copy_from` means an empty profile, while any other value must lead to an existing one.
  // It is resolved before an id is drawn or anything is written.
  if (!from.is_null()) {
    auto id = opt_int_of(c.body, "copy_from");
    if (!id) return bad_request("`copy_from` must be an id or null");
    source = profile(c, *id);
    if (!source) return error_reply(404, "bad_profile", "no such profile");
  }
  if (profiles(c).size() >= kMaxProfiles)
    return error_reply(409, "too_many_profiles", "at most 20 profiles");
  std::int64_t id = c.store.next_id("profile");
  json::Value p = json::Value::object();
  p["id"] = id;
  p["name"] = text::trim(text_of(c.body, "name"));
  p["created_at"] = c.store.now();
  p["lines"] = json::Value::object();
  // A copy starts from the source's latest version of each line.
  if (source) {
    for (const char* ch : {"live", "test"}) {
      const auto& ids = member(member(*source, "lines"), ch);
      // Lines that are empty in the source stay absent in the copy. With live [4, 9] and no test
      // versions, the copy gets a live line with one new version made from 9.
      if (!ids.is_array() || ids.empty()) continue;
      json::Value v =
          member(member(*c.account, "versions"), std::to_string(as_int(ids.back()).value_or(0)));
      if (!v.is_object()) continue;
      // The copy needs a version id of its own: post_profile_delete erases the versions on a
      // profile's lines, so a shared id would take the other profile's version along.
      std::int64_t vid = c.store.next_id("version");
      v["id"] = vid;
      v["profile"] = id;
      v["created_at"] = c.store.now();
      v["device_name"] = device_name(c);
      // The record is a value copied from the source, so the source's history, restore mark and
      // pin are reset here without touching the original.
      v["reason"] = "copy";
      v["restored_from"] = json::Value();
      v["changes"] = json::Value::array();
      v["pinned"] = false;
      json::append_member((*c.account)["versions"], std::to_string(vid), std::move(v));
      p["lines"][ch] = json::Value::array({vid});
    }
  }
  // Comes after the copying because `source` points into the same object, and adding a member
  // could move what it points at.
  json::append_member(profiles(c), std::to_string(id), std::move(p));
  c.changed = true;
  json::Value v = json::Value::object();
  v["id"] = id;
  return json_reply(v);
}

// The choice belongs to the calling device; other devices of the account keep their profile.
Reply post_profile_use(Ctx& c) {
  auto id = parse_id(c.req.params[0]);
  if (!id || !profile(c, *id)) return error_reply(404, "bad_profile", "no such profile");
  device_of(c)["profile"] = *id;
  c.changed = true;
  return ok();
}

Reply post_profile_rename(Ctx& c) {
  auto id = parse_id(c.req.params[0]);
  json::Value* p = id ? profile(c, *id) : nullptr;
  if (!p) return error_reply(404, "bad_profile", "no such profile");
  if (auto bad = check_profile_name(member(c.body, "name"))) return *bad;
  (*p)["name"] = text::trim(text_of(c.body, "name"));
  c.changed = true;
  return ok();
}

Reply post_profile_delete(Ctx& c) {
  auto id = parse_id(c.req.params[0]);
  json::Value* p = id ? profile(c, *id) : nullptr;
  if (!p) return error_reply(404, "bad_profile", "no such profile");
  // Only the calling device blocks the deletion. Both sides are optionals, but `id` is known to
  // hold a value here, so a device without a profile does not match.
  if (opt_int_of(device_of(c), "profile") == id)
    return error_reply(409, "profile_in_use", "this device uses the profile");
  // The version ids are read from the profile, so this has to happen before the profile itself is
  // erased; otherwise its versions would remain with nothing leading to them.
  for (const char* ch : {"live", "test"})
    for (const auto& vid : member(member(*p, "lines"), ch))
      if (auto n = as_int(vid)) (*c.account)["versions"].erase(std::to_string(*n));
  for (auto& [k, d] : (*c.account)["devices"].items()) {
    (void)k;
    // Other devices that used the profile are left without one, so none keeps an id that no longer
    // exists.
    if (opt_int_of(d, "profile") == id) d["profile"] = json::Value();
  }
  profiles(c).erase(std::to_string(*id));
  c.changed = true;
  return ok();
}

Reply choice_reply(const json::Value& account) {
  json::Value v = json::Value::object();
  v["parts"] = member(account, "choice");
  return json_reply(v);
}

Reply get_choice(Ctx& c) { return choice_reply(*c.account); }

Reply put_choice(Ctx& c) {
  // The request is parsed and written back from the parsed set, so the stored form is the one
  // part_set_to_json produces and not the caller's text.
  auto parts = changes::read_part_set(member(c.body, "parts"));
  if (!parts) return bad_request("parts: " + parts.error().message);
  (*c.account)["choice"] = changes::part_set_to_json(*parts);
  c.changed = true;
  return choice_reply(*c.account);
}

// Character names as the game writes them: letters, blanks, apostrophes and
// hyphens, 2 to 29 characters.
std::optional<std::string> character_name(const json::Value& body) {
  std::string name = text::trim(text_of(body, "name"));
  auto cps = text::code_points(name);
  // The limits count code points after trimming. Digits and other signs fail below, and callers
  // answer a failed name with "no such character".
  if (cps.size() < 2 || cps.size() > 29) return std::nullopt;
  for (char32_t cp : cps)
    if (!(text::is_alphabetic(cp) || cp == U' ' || cp == U'\'' || cp == U'-')) return std::nullopt;
  return name;
}

// Ignores case, so "red fox" finds "Red Fox"; the handlers then reply with the stored spelling.
bool same_character(const json::Value& entry, std::string_view name) {
  return text::to_lower(text_of(entry, "name")) == text::to_lower(name);
}

// Called before the waiting list is read by the character handlers that show or check codes. An
// entry is dropped at the very second it expires. `c.changed` is set only if something went, so a
// plain read normally causes no change.
void drop_expired(Ctx& c) {
  json::Value kept = json::Value::array();
  for (auto& w : (*c.account)["waiting"])
    if (int_of(w, "expires_at") > c.store.now()) kept.push_back(w);
  if (kept.size() != (*c.account)["waiting"].size()) c.changed = true;
  (*c.account)["waiting"] = std::move(kept);
}

// The common answer of verify and check. Code and expiry are filled only from a waiting entry, and
// the error with its delay only for "not_yet"; otherwise these members are null.
json::Value verification(std::string_view name, bool verified, const json::Value* waiting,
                         bool not_yet) {
  json::Value v = json::Value::object();
  v["name"] = std::string(name);
  v["verified"] = verified;
  v["code"] = waiting ? member(*waiting, "code") : json::Value();
  v["expires_at"] = waiting ? member(*waiting, "expires_at") : json::Value();
  v["error"] = not_yet ? json::Value("not_yet") : json::Value();
  v["retry_after"] = not_yet ? json::Value(kRetryAfter) : json::Value();
  return v;
}

Reply get_characters(Ctx& c) {
  drop_expired(c);
  json::Value v = json::Value::object();
  v["characters"] = json::Value::array();
  for (const auto& ch : member(*c.account, "characters"))
    v["characters"].push_back(
        {{"name", text_of(ch, "name")}, {"verified_at", int_of(ch, "verified_at")}});
  v["waiting"] = json::Value::array();
  for (const auto& w : member(*c.account, "waiting"))
    v["waiting"].push_back({{"name", text_of(w, "name")},
                            {"code", text_of(w, "code")},
                            {"expires_at", int_of(w, "expires_at")}});
  return json_reply(v);
}

// Can be repeated without harm. A proven character is confirmed, and a waiting one gets its old
// code with its old expiry: a code issued at 1000 runs to 87400, and asking again at 5000 does not
// extend it. A character proven by another account is not refused, as the proof decides.
Reply post_character_verify(Ctx& c) {
  auto name = character_name(c.body);
  if (!name) return error_reply(404, "no_character", "no such character");
  drop_expired(c);
  for (const auto& ch : member(*c.account, "characters"))
    if (same_character(ch, *name))
      return json_reply(verification(text_of(ch, "name"), true, nullptr, false));
  for (const auto& w : member(*c.account, "waiting"))
    if (same_character(w, *name))
      return json_reply(verification(text_of(w, "name"), false, &w, false));
  json::Value w = json::Value::object();
  w["name"] = *name;
  w["code"] = "orvel-" + random_word(6);
  w["expires_at"] = c.store.now() + kCodeLifetime;
  w["found"] = false;
  (*c.account)["waiting"].push_back(w);
  c.changed = true;
  return json_reply(verification(*name, false, &w, false));
}

Reply post_character_check(Ctx& c) {
  auto name = character_name(c.body);
  if (!name) return error_reply(404, "no_character", "no such character");
  drop_expired(c);
  json::Value& waiting = (*c.account)["waiting"];
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    if (!same_character(waiting[i], *name)) continue;
    // Until the entry is marked found, it stays in place and its code is shown again, so the
    // player can go on with the same one.
    if (!bool_of(waiting[i], "found"))
      return json_reply(verification(text_of(waiting[i], "name"), false, &waiting[i], true));
    // Copied out first, because the entry is gone after the erase.
    std::string proper = text_of(waiting[i], "name");
    waiting.erase(i);
    // The proof moves the character to this account.
    for (auto& [k, other] : c.store.accounts().items()) {
      (void)k;
      // The name is taken out of the accounts' lists before it is added to the caller's, so it
      // does not end up in two of them.
      json::Value kept = json::Value::array();
      for (auto& ch : other["characters"])
        if (!same_character(ch, proper)) kept.push_back(ch);
      other["characters"] = std::move(kept);
    }
    (*c.account)["characters"].push_back({{"name", proper}, {"verified_at", c.store.now()}});
    c.changed = true;
    return json_reply(verification(proper, true, nullptr, false));
  }
  // Reached when no code is waiting. A check repeated after success thus still answers verified,
  // and only an unproven name is told to ask for a code.
  for (const auto& ch : member(*c.account, "characters"))
    if (same_character(ch, *name))
      return json_reply(verification(text_of(ch, "name"), true, nullptr, false));
  return error_reply(409, "no_code", "ask for a code first");
}

// Clears both lists, so it withdraws a pending code as well as a proof. The name is not checked
// for form; one that matches nothing gives `ok` false and leaves `c.changed` alone.
Reply post_character_remove(Ctx& c) {
  std::string name = text::trim(text_of(c.body, "name"));
  bool removed = false;
  for (const char* list : {"characters", "waiting"}) {
    json::Value kept = json::Value::array();
    for (auto& ch : (*c.account)[list]) {
      if (same_character(ch, name))
        removed = true;
      else
        kept.push_back(ch);
    }
    (*c.account)[list] = std::move(kept);
  }
  if (removed) c.changed = true;
  json::Value v = json::Value::object();
  v["ok"] = removed;
  return json_reply(v);
}

Reply get_nicknames(Ctx& c) {
  // The map puts the folder numbers in text order, so "10" comes before "2".
  std::map<std::string, json::Value> sorted;
  for (const auto& [k, n] : member(*c.account, "nicknames").items()) sorted[k] = n;
  json::Value map = json::Value::object();
  for (auto& [k, n] : sorted) json::append_member(map, k, std::move(n));
  json::Value v = json::Value::object();
  v["nicknames"] = std::move(map);
  return json_reply(v);
}

Reply put_nickname(Ctx& c) {
  const auto& character = member(c.body, "character");
  const auto& name = member(c.body, "name");
  if (!character.is_string() || !name.is_string())
    return bad_request("`character` and `name` must be texts");
  std::string who = character.get_ref<const std::string&>();
  // A character folder's number, as the client's folders are named.
  if (who.empty() || who.find_first_not_of("0123456789") != std::string::npos)
    return bad_request("`character` must be a folder number");
  std::string nick = text::trim(name.get_ref<const std::string&>());
  // An empty name, or one of blanks only, removes the nickname; removing one that is not there is
  // no error.
  if (nick.empty())
    (*c.account)["nicknames"].erase(who);
  else
    (*c.account)["nicknames"][who] = nick;
  c.changed = true;
  return ok();
}

Reply filter_reply(const json::Value& account) {
  json::Value v = json::Value::object();
  v["skip_events"] = member(member(account, "filter"), "skip_events");
  v["skip_characters"] = member(member(account, "filter"), "skip_characters");
  return json_reply(v);
}

Reply get_filter(Ctx& c) { return filter_reply(*c.account); }

// Replaces the whole filter. It is built aside first, so a bad second list does not leave the
// first one changed.
Reply put_filter(Ctx& c) {
  json::Value filter = json::Value::object();
  for (const char* key : {"skip_events", "skip_characters"}) {
    auto it = c.body.find(key);
    if (it == c.body.end()) {
      // A list left out of the request is cleared, not kept, so a client has to send both to
      // preserve them.
      filter[key] = json::Value::array();
      continue;
    }
    auto list = json::read_strings(*it);
    if (!list) return bad_request(std::string(key) + ": " + list.error().message);
    filter[key] = *it;
  }
  (*c.account)["filter"] = std::move(filter);
  c.changed = true;
  return filter_reply(*c.account);
}

}  // namespace

// `{}` is the part that handlers read as `c.req.params[0]`. The handlers dereference `c.account`
// unchecked, so it must be set before they run. The fourth member is true for the POST and PUT
// routes here and false for the GET ones.
void add_profile_routes(Routes& r) {
  r.push_back({"GET", "profiles", true, false, get_profiles});
  r.push_back({"POST", "profiles", true, true, post_profile});
  r.push_back({"POST", "profiles/{}/use", true, true, post_profile_use});
  r.push_back({"POST", "profiles/{}/rename", true, true, post_profile_rename});
  r.push_back({"POST", "profiles/{}/delete", true, true, post_profile_delete});
  r.push_back({"GET", "choice", true, false, get_choice});
  r.push_back({"PUT", "choice", true, true, put_choice});
  r.push_back({"GET", "characters", true, false, get_characters});
  r.push_back({"POST", "characters/verify", true, true, post_character_verify});
  r.push_back({"POST", "characters/check", true, true, post_character_check});
  r.push_back({"POST", "characters/remove", true, true, post_character_remove});
  r.push_back({"GET", "nicknames", true, false, get_nicknames});
  r.push_back({"PUT", "nicknames", true, true, put_nickname});
  r.push_back({"GET", "shots-filter", true, false, get_filter});
  r.push_back({"PUT", "shots-filter", true, true, put_filter});
}

}  // namespace orvel::devserver
