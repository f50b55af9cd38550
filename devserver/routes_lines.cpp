// Version lines per profile and channel, versions, pins, and the cloud's
// screenshot lists per channel.
#include <algorithm>
#include <expected>
#include <map>
#include <ranges>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/client/category.hpp"
#include "core/client/sha256.hpp"
#include "core/json/write.hpp"
#include "devserver/routes.hpp"

namespace orvel::devserver {

namespace {

// Hands back the word from the path if is_channel knows it. Handlers answer 404 on an empty result
// before they use it as a key in `lines` or `shots`.
std::optional<std::string> channel(Ctx& c) {
  if (!is_channel(c.req.params[0])) return std::nullopt;
  return c.req.params[0];
}

// Refers to the stored map itself, keyed by the id as text, so what post_version and post_pin
// write through it lands in the account.
json::Value& versions(Ctx& c) { return (*c.account)["versions"]; }

// Takes an optional so that callers can pass on the result of opt_int_of or query_id as it is: no
// id and an unknown id both end in nullptr, which the handlers answer with `bad_profile`. The
// pointer leads into the stored account, and post_version extends the profile's line through it.
json::Value* profile(Ctx& c, std::optional<std::int64_t> id) {
  if (!id) return nullptr;
  auto& all = (*c.account)["profiles"];
  auto it = all.find(std::to_string(*id));
  return it == all.end() ? nullptr : &*it;
}

// The record as clients read it, members in their order; the stored one
// also knows its profile and channel.
constexpr const char* kVersionKeys[] = {
    "id",    "created_at", "device_name", "os",     "client_version", "reason", "restored_from",
    "files", "size",       "changes",     "pinned", "file_list"};

// A version on its own, written from the stored one as it stands: a copy
// of a file list of thousands would cost more than writing it.
Reply version_reply(const json::Value& v) {
  Reply r;
  r.body = "{";
  for (const char* key : kVersionKeys) {
    // Before the first member the body holds just the opening brace, so a length above 1 means a
    // comma is due.
    if (r.body.size() > 1) r.body += ',';
    r.body += json::quote(key);
    r.body += ':';
    json::write_compact(r.body, member(v, key));
  }
  r.body += '}';
  return r;
}

// A version in a page of the history, without its file list: the page has
// no use for it, and fifty lists of a few thousand files would pass what a
// client reads of one reply.
json::Value history_record(const json::Value& v) {
  // `files` stays in the record: it is the number of files, set by post_version, and not the list.
  json::Value r = json::Value::object();
  for (const char* key : kVersionKeys)
    if (std::string_view(key) != "file_list") json::append_member(r, key, member(v, key));
  return r;
}

// An absent parameter and one that parse_id refuses look the same to the caller.
std::optional<std::int64_t> query_id(Ctx& c, std::string_view name) {
  auto q = c.req.query_value(name);
  return q ? parse_id(*q) : std::nullopt;
}

// post_version appends ids to the end of a line, so the last one is the newest. Gives nullptr for
// a line without ids, or when the id names no stored version. The pointer leads into the versions
// map, where adding a version may move it, so post_version finishes with it before appending.
const json::Value* latest(Ctx& c, const json::Value& p, const std::string& ch) {
  const auto& ids = member(member(p, "lines"), ch);
  if (!ids.is_array() || ids.empty()) return nullptr;
  const auto& v = member(versions(c), std::to_string(as_int(ids.back()).value_or(0)));
  return v.is_object() ? &v : nullptr;
}

// A stored file's members, in their order.
constexpr std::string_view kFileKeys[] = {"path", "sha256", "size", "modified", "compare"};

// A file of a posted list, checked, in the stored form; the reason on
// failure. A screenshot list holds only screenshots. The file is taken
// from `f`, not copied: a save's list holds thousands.
std::expected<json::Value, std::string> read_file(json::Value& f, bool screenshot) {
  // Every check comes before the first move out of `f`, so the messages can still quote the path.
  if (!f.is_object()) return std::unexpected("a file must be an object");
  const auto& path = member(f, "path");
  if (!path.is_string() || !is_client_file_path(path.get_ref<const std::string&>()))
    return std::unexpected("bad path");
  const std::string& text = path.get_ref<const std::string&>();
  if (screenshot && client::category_of(text) != client::Category::Screenshots)
    return std::unexpected("not a screenshot path: " + text);
  const auto& sha = member(f, "sha256");
  if (!sha.is_string() || !client::is_sha256_hex(sha.get_ref<const std::string&>()))
    return std::unexpected("bad sha256 for " + text);
  auto size = opt_int_of(f, "size");
  // Zero passes: an empty file is a valid file.
  if (!size || *size < 0) return std::unexpected("bad size for " + text);
  const auto& modified = member(f, "modified");
  const auto& compare = member(f, "compare");
  if (!modified.is_null() && !as_int(modified)) return std::unexpected("bad modified");
  if (!compare.is_null() && !compare.is_string()) return std::unexpected("bad compare");
  // A client sends each file in the stored form already: kept as it came.
  json::Value::object_t::Container& members = *f.get_ptr<json::Value::object_t*>();
  // True only for the five keys of kFileKeys in that order with nothing extra; the object is then
  // moved as a whole. Anything else is rebuilt below, which drops unknown members and puts the
  // keys in order.
  if (std::ranges::equal(members | std::views::keys, kFileKeys)) {
    // Index 2 is `size` in kFileKeys, so reordering that array means changing this number.
    members[2].second = *size;
    return std::move(f);
  }
  // A missing member becomes null, so the rebuilt file has all five keys. Members taken this way
  // are left moved-from in `f`, which must not be read as a file afterwards.
  auto take = [&](std::string_view key) {
    auto it = f.find(key);
    return it == f.end() ? json::Value() : std::move(*it);
  };
  json::Value r = json::Value::object();
  for (std::string_view key : kFileKeys)
    json::append_member(r, std::string(key), key == "size" ? json::Value(*size) : take(key));
  return r;
}

// The path must be a text, which holds for files that came through read_file.
const std::string& path_of(const json::Value& file) {
  return member(file, "path").get_ref<const std::string&>();
}

// Whether two lists of checked files, each path once, hold the same
// contents under the same paths, in any order.
bool same_files(const json::Value& a, const json::Value& b) {
  // With equal counts and each path once on both sides, finding every file of `b` in `a` is
  // enough; no pass the other way is needed.
  if (a.size() != b.size()) return false;
  std::unordered_map<std::string_view, const json::Value*> by_path;
  by_path.reserve(a.size());
  for (const auto& f : a)
    if (!member(f, "path").is_string() || !by_path.emplace(path_of(f), &f).second) return false;
  for (const auto& f : b) {
    auto it = by_path.find(path_of(f));
    // `modified` and `compare` are left out, so a list that differs in its modification times
    // alone is the same, and post_version makes no new version for it.
    if (it == by_path.end() || member(*it->second, "sha256") != member(f, "sha256") ||
        int_of(*it->second, "size") != int_of(f, "size"))
      return false;
  }
  return true;
}

// Works in three stages: check the request's fields, turn the posted files into a checked list,
// then write the version and what follows from it. The version is recorded only after the first
// two have passed, so one bad file among thousands refuses the save as a whole.
Reply post_version(Ctx& c) {
  auto ch = channel(c);
  if (!ch) return not_found("no such channel");
  json::Value* p = profile(c, opt_int_of(c.body, "profile"));
  if (!p) return error_reply(404, "bad_profile", "no such profile");
  // Not const, because read_file moves the files out. It is also fetched before the references
  // below: `[]` may add the key, and that could move the members they point to.
  auto& files = c.body["files"];
  const auto& changes = member(c.body, "changes");
  if (!files.is_array()) return bad_request("`files` must be a list");
  if (!changes.is_array()) return bad_request("`changes` must be a list");
  if (!member(c.body, "reason").is_string()) return bad_request("`reason` must be a text");
  for (const char* key : {"client_version", "os"})
    if (!member(c.body, key).is_null() && !member(c.body, key).is_string())
      return bad_request(std::string("`") + key + "` must be a text or null");
  const auto& restored = member(c.body, "restored_from");
  if (!restored.is_null() && !as_int(restored))
    return bad_request("`restored_from` must be an id or null");

  json::Value list = json::Value::array();
  list.get_ref<json::Value::array_t&>().reserve(files.size());
  // Views of the paths `list` holds: moving a json value leaves its text where it is.
  std::unordered_set<std::string_view> paths;
  paths.reserve(files.size());
  std::int64_t total = 0;
  const OwnedBlobs& owned = c.store.owned(*c.account, "blobs");
  for (auto& f : files) {
    auto file = read_file(f, false);
    if (!file) return bad_request(file.error());
    const std::string& path = path_of(*file);
    if (!paths.insert(path).second) return bad_request("path given twice: " + path);
    // size_of gives an empty result for content the account does not own, and that is unequal to
    // any number, so the one comparison below catches both absent content and a wrong size.
    std::int64_t size = int_of(*file, "size");
    // Every content must be on the server, with the size the list gives.
    if (owned.size_of(member(*file, "sha256").get_ref<const std::string&>()) !=
        static_cast<std::uint64_t>(size))
      return error_reply(400, "missing_blobs", "content not uploaded: " + path);
    total += size;
    list.push_back(std::move(*file));
  }

  json::Value reply = json::Value::object();
  // Only the newest version is compared. Saving A, then B, then A again makes three versions,
  // while A twice in a row makes one and the second save gets the first one's id with `created`
  // false.
  if (const json::Value* last = latest(c, *p, *ch);
      last && same_files(member(*last, "file_list"), list)) {
    reply["version"] = int_of(*last, "id");
    reply["created"] = false;
    return json_reply(reply);
  }
  // Taken this late so that a refused or unchanged save uses up no id.
  std::int64_t id = c.store.next_id("version");
  json::Value v = json::Value::object();
  v["id"] = id;
  v["created_at"] = c.store.now();
  v["device_name"] = device_name(c);
  v["os"] = member(c.body, "os");
  v["client_version"] = member(c.body, "client_version");
  v["reason"] = member(c.body, "reason");
  v["restored_from"] = restored;
  // The count has to be read here, before `list` is moved into `file_list`.
  v["files"] = list.size();
  v["size"] = total;
  v["changes"] = changes;
  v["pinned"] = false;
  v["file_list"] = std::move(list);
  v["profile"] = int_of(*p, "id");
  v["channel"] = *ch;
  // Ids come from a counter: a new one names no version yet.
  json::append_member(versions(c), std::to_string(id), std::move(v));
  // The first version of a channel finds no list and starts one. Later ids must go to the end,
  // since latest takes the last one and get_versions walks back from there.
  json::Value& line = (*p)["lines"][*ch];
  if (!line.is_array()) line = json::Value::array();
  line.push_back(id);

  // A first backup completes an invitation; a second computer earns space.
  json::Value& a = *c.account;
  // The flag is set once, so an inviter gains one finished invitation per invited account however
  // many saves follow. shots_record reads the same flag, both for pending invitations and for the
  // space of an invited account.
  if (!bool_of(a, "backed_up")) {
    a["backed_up"] = true;
    // When the inviter's account is not found, the save goes through and nothing is counted.
    if (auto inviter = opt_int_of(a, "invited_by"))
      if (json::Value* other = c.store.account(*inviter))
        (*other)["invites_done"] = int_of(*other, "invites_done") + 1;
  }
  // A computer is listed once however often it saves; shots_record grants the `second_pc` space
  // when the list reaches two.
  json::Value& savers = a["backup_devices"];
  if (std::none_of(savers.begin(), savers.end(),
                   [&](const json::Value& d) { return as_int(d) == c.device; }))
    savers.push_back(c.device);
  c.changed = true;
  reply["version"] = id;
  reply["created"] = true;
  return json_reply(reply);
}

// Unlike the history, this sends the version with its complete file list.
Reply get_latest(Ctx& c) {
  auto ch = channel(c);
  if (!ch) return not_found("no such channel");
  json::Value* p = profile(c, query_id(c, "profile"));
  if (!p) return error_reply(404, "bad_profile", "no such profile");
  const json::Value* v = latest(c, *p, *ch);
  if (!v) return not_found("the line has no version");
  return version_reply(*v);
}

Reply get_versions(Ctx& c) {
  auto ch = channel(c);
  if (!ch) return not_found("no such channel");
  json::Value* p = profile(c, query_id(c, "profile"));
  if (!p) return error_reply(404, "bad_profile", "no such profile");
  auto before_text = c.req.query_value("before");
  std::optional<std::int64_t> before;
  if (before_text) {
    // A `before` that is no number is refused; ignoring it would send the first page again to a
    // client asking for a later one.
    before = parse_id(*before_text);
    if (!before) return bad_request("`before` must be an id");
  }
  json::Value page = json::Value::array();
  const auto& ids = member(member(*p, "lines"), *ch);
  if (ids.is_array()) {
    // Newest first.
    for (auto it = ids.rbegin(); it != ids.rend() && page.size() < c.store.versions_page; ++it) {
      std::int64_t id = as_int(*it).value_or(0);
      // The id itself is excluded, so a client goes on by sending the lowest id it has. For a line
      // of 3, 7, 9 and 12, `before` 9 gives 7 and then 3.
      if (before && id >= *before) continue;
      const auto& v = member(versions(c), std::to_string(id));
      // An id without a stored version is skipped and takes up no place on the page.
      if (v.is_object()) page.push_back(history_record(v));
    }
  }
  json::Value v = json::Value::object();
  v["versions"] = std::move(page);
  return json_reply(v);
}

Reply get_version(Ctx& c) {
  // Text that is no number gets the same 404 as an unknown id.
  auto id = parse_id(c.req.params[0]);
  if (!id) return not_found("no such version");
  const auto& v = member(versions(c), std::to_string(*id));
  if (!v.is_object()) return not_found("no such version");
  return version_reply(v);
}

Reply post_pin(Ctx& c) {
  auto id = parse_id(c.req.params[0]);
  // Existence is settled before the write below, where `[]` with an unknown id would add an entry
  // instead of failing.
  if (!id || !member(versions(c), std::to_string(*id)).is_object())
    return not_found("no such version");
  const auto& pinned = member(c.body, "pinned");
  if (!pinned.is_boolean()) return bad_request("`pinned` must be true or false");
  versions(c)[std::to_string(*id)]["pinned"] = pinned;
  c.changed = true;
  return ok();
}

// The stored screenshots of a channel, as a map from path to file. Missing levels are created as
// empty maps, so callers can search and extend the result without checking it.
json::Value& shot_list(Ctx& c, const std::string& ch) {
  json::Value& all = (*c.account)["shots"];
  if (!all.is_object()) all = json::Value::object();
  json::Value& list = all[ch];
  if (!list.is_object()) list = json::Value::object();
  return list;
}

Reply get_shots(Ctx& c) {
  auto ch = channel(c);
  if (!ch) return not_found("no such channel");
  // The stored map keeps the order in which paths were added; going through a sorted map sends
  // them by path. The files are copied in here, so moving them out below leaves the account's own
  // list intact.
  std::map<std::string, json::Value> sorted;
  for (const auto& [path, f] : shot_list(c, *ch).items()) sorted[path] = f;
  json::Value list = json::Value::array();
  for (auto& [path, f] : sorted) list.push_back(std::move(f));
  json::Value v = json::Value::object();
  v["shots"] = std::move(list);
  return json_reply(v);
}

Reply post_shots(Ctx& c) {
  auto ch = channel(c);
  if (!ch) return not_found("no such channel");
  auto& shots = c.body["shots"];
  const auto& rejected = member(c.body, "rejected");
  if (!shots.is_array()) return bad_request("`shots` must be a list");
  if (!rejected.is_null() && !rejected.is_object()) return bad_request("`rejected` must be a map");
  // Files wait here until the whole list has been checked, so a bad one refuses the request before
  // the stored list is touched.
  std::vector<json::Value> accepted;
  for (auto& s : shots) {
    auto file = read_file(s, true);
    if (!file) return bad_request(file.error());
    std::string path = text_of(*file, "path"), sha = text_of(*file, "sha256");
    auto size = c.store.owned(*c.account, "shot_blobs").size_of(sha);
    // Content uploaded as an ordinary file will do as well, so a picture the account already has
    // there need not be sent again.
    if (!size) size = c.store.owned(*c.account, "blobs").size_of(sha);
    // An empty size, for content found in neither list, is unequal to the number and is refused
    // here too.
    if (size != static_cast<std::uint64_t>(int_of(*file, "size")))
      return error_reply(400, "missing_blobs", "content not uploaded: " + path);
    (*file)["compare"] = json::Value();
    accepted.push_back(std::move(*file));
  }
  // Each screenshot replaces the one of its path, or joins the list: found
  // through an index, since the list holds thousands.
  json::Value& list = shot_list(c, *ch);
  // Works on the container itself so that members can be reached by position. Positions stay right
  // because the loop below replaces in place or adds at the end.
  json::Value::object_t::Container& members = *list.get_ptr<json::Value::object_t*>();
  std::unordered_map<std::string, std::size_t> at;
  at.reserve(members.size() + accepted.size());
  for (std::size_t i = 0; i < members.size(); ++i) at.emplace(members[i].first, i);
  for (auto& f : accepted) {
    std::string path = text_of(f, "path");  // before `f` is moved from
    // `members.size()` is read before the append, so it is the position the new file will get.
    // With three members a new path is noted as 3 and lands there; the same path again in this
    // request finds 3 and replaces it.
    auto [it, added] = at.try_emplace(path, members.size());
    if (added)
      json::append_member(list, std::move(path), std::move(f));
    else
      members[it->second].second = std::move(f);
  }
  json::Value& counts = (*c.account)["shots_rejected"];
  if (!counts.is_object()) counts = json::Value::object();
  // Counts add up over requests: a reason standing at 2 that arrives with 3 goes to 5. A value
  // that is no integer adds 0.
  if (rejected.is_object())
    for (const auto& [reason, n] : rejected.items())
      counts[reason] = int_of(counts, reason) + as_int(n).value_or(0);
  c.changed = true;
  json::Value v = json::Value::object();
  v["ok"] = true;
  v["registered"] = accepted.size();
  return json_reply(v);
}

Reply post_shots_delete(Ctx& c) {
  auto ch = channel(c);
  if (!ch) return not_found("no such channel");
  const auto& paths = member(c.body, "paths");
  if (!paths.is_array()) return bad_request("`paths` must be a list");
  json::Value& list = shot_list(c, *ch);
  // Digests of the removed entries. Being a set, it makes content shared by several removed paths
  // come up for freeing once.
  std::set<std::string> dropped;
  std::uint64_t removed = 0, freed = 0;
  for (const auto& p : paths) {
    if (!p.is_string()) return bad_request("a path must be a text");
    auto it = list.find(p.get_ref<const std::string&>());
    // Unknown paths are passed over, so a path given twice is removed and counted once.
    if (it == list.end()) continue;
    dropped.insert(text_of(*it, "sha256"));
    list.erase(it);
    ++removed;
  }
  // Space comes back once no screenshot of the account uses the content.
  std::set<std::string> in_use;
  // Gathered after the removals, or the dropped entries would still count as users. It covers
  // every channel: a picture removed from `test` keeps its space while `live` shows it.
  for (const auto& [k, l] : member(*c.account, "shots").items()) {
    (void)k;
    for (const auto& [path, f] : l.items()) {
      (void)path;
      in_use.insert(text_of(f, "sha256"));
    }
  }
  for (const auto& sha : dropped) {
    if (in_use.count(sha)) continue;
    auto size = c.store.owned(*c.account, "shot_blobs").size_of(sha);
    // Content that post_shots accepted from `blobs` may have no entry under `shot_blobs`; there is
    // then no screenshot space to give back.
    if (!size) continue;
    freed += *size;
    c.store.disown(*c.account, "shot_blobs", sha);
  }
  // A request that matched no path leaves the account unmarked.
  if (removed) c.changed = true;
  json::Value v = json::Value::object();
  v["removed"] = removed;
  v["freed"] = freed;
  return json_reply(v);
}

}  // namespace

// The `{}` of a pattern reaches the handler as `params[0]`: a channel under `lines`, a version id
// under `versions`. The fourth field is true on the routes whose handlers read the parsed
// `c.body`; a handler that starts reading it needs the same.
void add_line_routes(Routes& r) {
  r.push_back({"POST", "lines/{}/versions", true, true, post_version});
  r.push_back({"GET", "lines/{}/versions", true, false, get_versions});
  r.push_back({"GET", "lines/{}/latest", true, false, get_latest});
  r.push_back({"GET", "versions/{}", true, false, get_version});
  r.push_back({"POST", "versions/{}/pin", true, true, post_pin});
  r.push_back({"GET", "lines/{}/shots", true, false, get_shots});
  r.push_back({"POST", "lines/{}/shots", true, true, post_shots});
  r.push_back({"POST", "lines/{}/shots/delete", true, true, post_shots_delete});
}

}  // namespace orvel::devserver
