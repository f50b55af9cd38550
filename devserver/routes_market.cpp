// The market: items published by accounts, with their own content store.
#include <algorithm>
#include <map>
#include <set>

#include "core/client/sha256.hpp"
#include "core/json/parse.hpp"
#include "core/text/text.hpp"
#include "devserver/routes.hpp"

namespace orvel::devserver {

namespace {

// Lets accounts publish bundles of client files that others can find, like, attach, fork and
// download. An item is a JSON object kept under its id in the store's `market` member; its file
// list holds paths, sizes and digests, while the bytes lie in `market_blobs` under their digest. A
// publisher therefore asks which digests are missing, uploads those, and then posts the item,
// which is stored once take_meta and take_content accept it. Handlers that look up one item test
// `visible` before acting on it, and handlers that alter the store set `c.changed`.
constexpr std::size_t kPerPage = 20;
// Counted per account by published_count, with hidden items and forks included. The refusals in
// post_market and post_fork spell the number out, so change their texts together with it.
constexpr std::size_t kMaxItems = 20;
// Own tags are those outside kTypeTags, and they count towards both limits. Four type tags with
// six own ones make ten in all, yet are refused because six is over five.
constexpr std::size_t kMaxTags = 10, kMaxOwnTags = 5, kMaxTagLength = 30;
// 1 GiB, or 1,073,741,824 bytes: the sum over the items of one account, checked when content is
// posted or replaced.
constexpr std::uint64_t kMarketSpace = 1024ull * 1024 * 1024;
// Compared exactly, so "Knight" is refused as unknown.
constexpr std::string_view kVocations[] = {"knight", "paladin", "sorcerer", "druid", "monk"};
// A tag must match one of these letter for letter to be spared from the own-tag count; "Hunt" with
// a capital is accepted, but as an own tag.
constexpr std::string_view kTypeTags[] = {"hunt",     "pvp",     "war",        "boss",
                                          "team",     "solo",    "quest",      "training",
                                          "beginner", "minimal", "performance"};
constexpr std::string_view kParts[] = {"hotkeys", "options", "characters", "minimap"};

// Taking the array by reference lets the compiler deduce N, so a word added to one of the lists
// above is searched without a length to update.
template <std::size_t N>
bool one_of(std::string_view w, const std::string_view (&words)[N]) {
  return std::find(std::begin(words), std::end(words), w) != std::end(words);
}

// Gives a reference into the store itself: whatever is changed through it is changed in the stored
// data, and the caller has to set `c.changed`.
json::Value& items(Ctx& c) { return c.store.root["market"]; }

// Finds the item named in the path. A malformed id and an unknown one both give null, so callers
// answer 404 for either. Visibility is not tested here, which leaves that to each caller. The
// pointer leads into the stored item and must not be used after the item is erased.
json::Value* item(Ctx& c) {
  auto id = parse_id(c.req.params[0]);
  if (!id) return nullptr;
  auto& all = items(c);
  auto it = all.find(std::to_string(*id));
  return it == all.end() ? nullptr : &*it;
}

bool mine(Ctx& c, const json::Value& it) { return int_of(it, "owner") == int_of(*c.account, "id"); }
// A hidden item still exists for its owner; for other accounts the handlers answer as if there
// were no such item.
bool visible(Ctx& c, const json::Value& it) { return !bool_of(it, "hidden") || mine(c, it); }

bool holds(const json::Value& ids, std::int64_t id) {
  return ids.is_array() &&
         std::any_of(ids.begin(), ids.end(), [&](const json::Value& v) { return as_int(v) == id; });
}

// Rebuilds the list without the id and then appends it if wanted, so an id is present once at most
// and repeating a request changes nothing in the count. With [7, 3], switching 7 on gives [3, 7]
// and switching it off gives [3].
void set_member(json::Value& ids, std::int64_t id, bool on) {
  if (!ids.is_array()) ids = json::Value::array();
  json::Value kept = json::Value::array();
  for (const auto& v : ids)
    if (as_int(v) != id) kept.push_back(v);
  if (on) kept.push_back(id);
  ids = std::move(kept);
}

// Adds the sizes of the listed files, so a content listed under two paths counts twice. A negative
// size counts as 0, because the cast to unsigned would otherwise turn it into a huge number.
std::uint64_t item_bytes(const json::Value& it) {
  std::uint64_t total = 0;
  for (const auto& f : member(it, "files"))
    total += static_cast<std::uint64_t>(std::max<std::int64_t>(int_of(f, "size"), 0));
  return total;
}

// The short form used in lists. It depends on who asks: `liked` tells whether the calling account
// is among the likes, while of the other accounts only their number is given.
json::Value card(Ctx& c, const json::Value& it) {
  json::Value v = json::Value::object();
  v["id"] = int_of(it, "id");
  v["name"] = text_of(it, "name");
  const json::Value* owner = c.store.account(int_of(it, "owner"));
  // An item can outlast its owner's account; the author is then an empty text.
  v["author"] = owner ? text_of(*owner, "name") : std::string();
  v["parts"] = member(it, "parts");
  v["likes"] = member(it, "likes").size();
  v["downloads"] = int_of(it, "downloads");
  v["liked"] = holds(member(it, "likes"), int_of(*c.account, "id"));
  v["level_min"] = member(it, "level_min");
  v["level_max"] = member(it, "level_max");
  v["vocations"] = member(it, "vocations");
  v["tags"] = member(it, "tags");
  return v;
}

// Extends card with what a single item's page needs; put_market answers with it too, so the caller
// sees the item as stored.
json::Value full_item(Ctx& c, const json::Value& it) {
  json::Value v = card(c, it);
  v["description"] = member(it, "description");
  auto from = opt_int_of(it, "forked_from");
  v["forked_from"] = opt(from);
  // The source is looked up at each request, so a renamed source shows its new name. Once the
  // source has been deleted, `forked_from` keeps the id and `forked_name` is null.
  const json::Value* source = from ? &member(items(c), std::to_string(*from)) : nullptr;
  v["forked_name"] =
      source && source->is_object() ? json::Value(text_of(*source, "name")) : json::Value();
  v["size"] = item_bytes(it);
  v["attached"] = holds(member(it, "attached"), int_of(*c.account, "id"));
  v["mine"] = mine(c, it);
  v["hidden"] = bool_of(it, "hidden");
  v["summary"] = member(it, "summary");
  v["content_at"] = int_of(it, "content_at");
  v["created_at"] = int_of(it, "created_at");
  v["client_version"] = member(it, "client_version");
  return v;
}

// What the page shows of an item's content, worked out from its files.
json::Value summary(Ctx& c, const json::Value& files) {
  json::Value s = json::Value::object();
  json::Value sets = json::Value::array();
  std::int64_t options = 0, characters = 0, minimap = 0;
  bool markers = false;
  for (const auto& f : files) {
    std::string path = text_of(f, "path");
    if (path.rfind("characterdata/", 0) == 0) ++characters;
    if (path.rfind("minimap/", 0) == 0) ++minimap;
    // The marker file also lies under "minimap/", so it raises the minimap count as well as
    // setting this flag.
    if (path == "minimap/minimapmarkers.bin") markers = true;
    if (path != "conf/clientoptions.json") continue;
    // Of all the files only the options file is opened. If its blob is absent, does not parse or
    // is not an object, the item is still accepted, with no options or hotkey sets in its summary.
    auto blob = c.store.market_blobs.find(text_of(f, "sha256"));
    if (blob == c.store.market_blobs.end()) continue;
    auto doc = json::parse(*blob->second);
    if (!doc || !doc->is_object()) continue;
    for (const auto& [key, value] : doc->items()) {
      // Each top-level key counts as one option, except `hotkeyOptions`, which yields the names of
      // its sets. {"hotkeyOptions": {"hotkeySets": {"A": {}, "B": {}}}, "x": 1, "y": 2} gives the
      // sets A and B and 2 options.
      if (key != "hotkeyOptions") {
        ++options;
        continue;
      }
      const auto& hs = member(value, "hotkeySets");
      if (hs.is_object())
        for (const auto& [name, set] : hs.items()) {
          (void)set;
          sets.push_back(name);
        }
    }
  }
  s["hotkey_sets"] = std::move(sets);
  s["options"] = options;
  s["character_files"] = characters;
  s["minimap_files"] = minimap;
  s["markers"] = markers;
  return s;
}

// Checks the descriptive members and copies them into the item.
std::optional<Reply> take_meta(const json::Value& meta, json::Value& it) {
  const auto& name = member(meta, "name");
  std::string trimmed =
      name.is_string() ? text::trim(name.get_ref<const std::string&>()) : std::string();
  // Lengths are counted in code points after trimming, not in bytes: a name of three accented
  // letters is long enough, and blanks around a name do not help it reach three.
  auto length = text::code_points(trimmed).size();
  if (length < 3 || length > 60) return error_reply(400, "bad_profile_name", "3 to 60 characters");
  const auto& description = member(meta, "description");
  if (!description.is_null() &&
      (!description.is_string() ||
       text::code_points(description.get_ref<const std::string&>()).size() > 2000))
    return error_reply(400, "bad_description", "at most 2000 characters");
  std::optional<std::int64_t> levels[2];
  const char* level_keys[] = {"level_min", "level_max"};
  for (int i = 0; i < 2; ++i) {
    const auto& l = member(meta, level_keys[i]);
    // A null bound leaves that side open, so an item may have a minimum only, a maximum only, or
    // neither.
    if (l.is_null()) continue;
    levels[i] = as_int(l);
    if (!levels[i] || *levels[i] < 1 || *levels[i] > 5000)
      return error_reply(400, "bad_level", "levels 1 to 5000");
  }
  // Equal bounds are allowed: 100 to 100 describes a single level.
  if (levels[0] && levels[1] && *levels[0] > *levels[1])
    return error_reply(400, "bad_level", "minimum above maximum");
  json::Value vocations = json::Value::array();
  const auto& vs = member(meta, "vocations");
  // Null passes here and the loop then has nothing to visit, so the item ends up with an empty
  // list. The tags below are treated alike.
  if (!vs.is_null() && !vs.is_array())
    return error_reply(400, "bad_vocation", "a list of vocations");
  for (const auto& v : vs) {
    if (!v.is_string() || !one_of(v.get_ref<const std::string&>(), kVocations))
      return error_reply(400, "bad_vocation", "unknown vocation");
    // Repeats are dropped without an error.
    if (!holds_text(vocations, v.get_ref<const std::string&>())) vocations.push_back(v);
  }
  json::Value tags = json::Value::array();
  const auto& ts = member(meta, "tags");
  if (!ts.is_null() && !ts.is_array()) return error_reply(400, "bad_tag", "a list of tags");
  std::size_t own = 0;
  for (const auto& t : ts) {
    if (!t.is_string()) return error_reply(400, "bad_tag", "a tag is a text");
    std::string tag = text::trim(t.get_ref<const std::string&>());
    auto cps = text::code_points(tag);
    if (cps.empty() || cps.size() > kMaxTagLength)
      return error_reply(400, "bad_tag", "1 to 30 characters");
    for (char32_t cp : cps)
      if (!(text::is_alphabetic(cp) || text::is_numeric(cp) || cp == U' ' || cp == U'-'))
        return error_reply(400, "bad_tag", "letters, digits, blank and hyphen");
    // Must come before the counting, so that a repeated tag uses up neither limit. The comparison
    // is made on the trimmed text, so "solo" and " solo " are one tag.
    if (holds_text(tags, tag)) continue;
    if (!one_of(tag, kTypeTags)) ++own;
    tags.push_back(tag);
  }
  if (tags.size() > kMaxTags || own > kMaxOwnTags)
    return error_reply(400, "too_many_tags", "up to 10, 5 of your own");
  // Keeps the received object whole next to the checked members. The name and the tags in it are
  // therefore untrimmed, and readers here use the members below instead.
  it["meta"] = meta;
  it["name"] = trimmed;
  it["description"] = description;
  it["level_min"] = opt(levels[0]);
  it["level_max"] = opt(levels[1]);
  it["vocations"] = std::move(vocations);
  it["tags"] = std::move(tags);
  return std::nullopt;
}

// Walks through all items and their files, so its cost grows with the market. Hidden items of the
// calling account count as well, since `visible` accepts them.
bool published_has(Ctx& c, const std::string& sha) {
  for (const auto& [k, it] : items(c).items()) {
    (void)k;
    if (!visible(c, it)) continue;
    for (const auto& f : member(it, "files"))
      if (text_of(f, "sha256") == sha) return true;
  }
  return false;
}

// The account may use a content when it uploaded it or a visible item has it.
bool may_use(Ctx& c, const std::string& sha) {
  return c.store.market_blobs.count(sha) &&
         (c.store.owned(*c.account, "market_blobs").contains(sha) || published_has(c, sha));
}

// Checks parts and files and fills in the content of the item, writing to it only after the last
// check. `replacing` is the id of the item being updated, or 0 for a new one. `parts` must name at
// least one part, while an empty `files` list is accepted.
std::optional<Reply> take_content(Ctx& c, const json::Value& body, json::Value& it,
                                  std::int64_t replacing) {
  const auto& parts = member(body, "parts");
  if (!parts.is_array() || parts.empty()) return bad_request("`parts` must be a list of parts");
  json::Value part_list = json::Value::array();
  for (const auto& p : parts) {
    if (!p.is_string() || !one_of(p.get_ref<const std::string&>(), kParts))
      return bad_request("unknown part");
    if (!holds_text(part_list, p.get_ref<const std::string&>())) part_list.push_back(p);
  }
  const auto& files = member(body, "files");
  if (!files.is_array()) return bad_request("`files` must be a list");
  json::Value list = json::Value::array();
  std::set<std::string> paths;
  std::uint64_t total = 0;
  for (const auto& f : files) {
    std::string path = text_of(f, "path"), sha = text_of(f, "sha256");
    auto size = opt_int_of(f, "size");
    // The insert fails for a path already seen, so two files cannot claim the same place in the
    // client folder.
    if (!is_client_file_path(path) || !paths.insert(path).second)
      return bad_request("bad path: " + path);
    if (!client::is_sha256_hex(sha) || !size || *size < 0) return bad_request("bad file: " + path);
    // may_use has to stand first: it proves that the digest is stored, and operator[] would
    // otherwise create an empty pointer that is then dereferenced. The declared size must equal
    // the stored length, which lets the sums below rely on it.
    if (!may_use(c, sha) || c.store.market_blobs[sha]->size() != static_cast<std::uint64_t>(*size))
      return error_reply(400, "missing_blobs", "content not uploaded: " + path);
    total += static_cast<std::uint64_t>(*size);
    list.push_back({{"path", path}, {"sha256", sha}, {"size", *size}});
  }
  if (total > c.store.max_item) return error_reply(413, "too_large", "at most 200 MB");
  // Starts from the new content and adds the caller's other items, leaving out the old state of
  // the one being replaced. With items of 600 and 300 MiB, replacing the first by 700 MiB gives
  // 1000 MiB and fits in 1024; counting its old size too would refuse it.
  std::uint64_t used = total;
  for (const auto& [k, other] : items(c).items()) {
    (void)k;
    if (mine(c, other) && int_of(other, "id") != replacing) used += item_bytes(other);
  }
  if (used > kMarketSpace)
    return error_reply(413, "market_full", "the published items are over the market space");
  // Has to run before `list` is moved into the item below, since it reads the file entries.
  it["summary"] = summary(c, list);
  it["parts"] = std::move(part_list);
  it["files"] = std::move(list);
  it["client_version"] = member(body, "client_version");
  it["os"] = member(body, "os");
  // Marks a change of content and orders the search by "new"; an edit of the description alone
  // does not move it.
  it["content_at"] = c.store.now();
  return std::nullopt;
}

std::size_t published_count(Ctx& c) {
  std::size_t n = 0;
  for (const auto& [k, it] : items(c).items()) {
    (void)k;
    if (mine(c, it)) ++n;
  }
  return n;
}

// Builds the members that a request cannot set: id, owner, time of creation and empty counters.
// post_market and post_fork add the rest.
json::Value new_item(Ctx& c) {
  json::Value it = json::Value::object();
  it["id"] = c.store.next_id("market");
  it["owner"] = int_of(*c.account, "id");
  it["created_at"] = c.store.now();
  it["likes"] = json::Value::array();
  it["attached"] = json::Value::array();
  it["downloads"] = 0;
  it["forked_from"] = json::Value();
  it["hidden"] = false;
  return it;
}

Reply id_reply(std::int64_t id) {
  json::Value v = json::Value::object();
  v["id"] = id;
  return json_reply(v);
}

Reply post_market(Ctx& c) {
  if (published_count(c) >= kMaxItems)
    return error_reply(409, "too_many", "at most 20 published items");
  json::Value it = new_item(c);
  // The item is still a local value during both checks, so a refusal leaves no half-filled entry
  // in the market.
  if (auto bad = take_meta(c.body, it)) return *bad;
  if (auto bad = take_content(c, c.body, it, 0)) return *bad;
  // Read before the item is moved into the store, because the reply needs the id afterwards.
  std::int64_t id = int_of(it, "id");
  json::append_member(items(c), std::to_string(id), std::move(it));
  c.changed = true;
  return id_reply(id);
}

Reply put_market(Ctx& c) {
  json::Value* it = item(c);
  // The order of the two answers matters: a hidden item of another account gives 404, and only a
  // visible one gives 403, so the reply does not reveal that a hidden item exists.
  if (!it || !visible(c, *it)) return not_found("no such item");
  if (!mine(c, *it)) return error_reply(403, "forbidden", "not your item");
  // Works on a copy, because take_meta may succeed and take_content then refuse; the stored item
  // would be left half updated. The copy also carries over likes, attachments, downloads and the
  // creation time.
  json::Value updated = *it;
  if (auto bad = take_meta(c.body, updated)) return *bad;
  // Content is replaced when either member is sent, and take_content then demands both. Without
  // them the files, the summary and `content_at` stay as they are.
  if (c.body.contains("files") || c.body.contains("parts"))
    if (auto bad = take_content(c, c.body, updated, int_of(*it, "id"))) return *bad;
  *it = std::move(updated);
  c.changed = true;
  return json_reply(full_item(c, *it));
}

Reply get_item(Ctx& c) {
  json::Value* it = item(c);
  if (!it || !visible(c, *it)) return not_found("no such item");
  return json_reply(full_item(c, *it));
}

// Makes a new item of the caller's from any item it can see, its own included. The file list names
// contents by digest, so the blobs are shared and nothing is uploaded again. Likes, attachments
// and downloads start from new_item's empty values.
Reply post_fork(Ctx& c) {
  json::Value* it = item(c);
  if (!it || !visible(c, *it)) return not_found("no such item");
  if (published_count(c) >= kMaxItems)
    return error_reply(409, "too_many", "at most 20 published items");
  json::Value copy = new_item(c);
  for (const char* key : {"meta", "name", "description", "level_min", "level_max", "vocations",
                          "tags", "summary", "parts", "files", "client_version", "os"})
    copy[key] = member(*it, key);
  copy["content_at"] = c.store.now();
  copy["forked_from"] = int_of(*it, "id");
  std::int64_t id = int_of(copy, "id");
  json::append_member(items(c), std::to_string(id), std::move(copy));
  c.changed = true;
  return id_reply(id);
}

// The blobs are left in place. A fork has its own file list and goes on working after its source
// is deleted.
Reply post_delete(Ctx& c) {
  json::Value* it = item(c);
  if (!it || !visible(c, *it)) return not_found("no such item");
  if (!mine(c, *it)) return error_reply(403, "forbidden", "not your item");
  items(c).erase(c.req.params[0]);
  c.changed = true;
  json::Value v = json::Value::object();
  v["ok"] = true;
  return json_reply(v);
}

// Accepts a JSON boolean only; a missing member, 1 or "true" gives nullopt, which the callers turn
// into a 400.
std::optional<bool> on_of(Ctx& c) {
  const auto& on = member(c.body, "on");
  if (!on.is_boolean()) return std::nullopt;
  return on.get_ref<const bool&>();
}

// Sets the wanted state instead of toggling it, so a request sent twice leaves one like.
Reply post_like(Ctx& c) {
  json::Value* it = item(c);
  if (!it || !visible(c, *it)) return not_found("no such item");
  auto on = on_of(c);
  if (!on) return bad_request("`on` must be true or false");
  set_member((*it)["likes"], int_of(*c.account, "id"), *on);
  c.changed = true;
  json::Value v = json::Value::object();
  v["likes"] = member(*it, "likes").size();
  v["liked"] = *on;
  return json_reply(v);
}

Reply post_attach(Ctx& c) {
  json::Value* it = item(c);
  if (!it || !visible(c, *it)) return not_found("no such item");
  auto on = on_of(c);
  if (!on) return bad_request("`on` must be true or false");
  set_member((*it)["attached"], int_of(*c.account, "id"), *on);
  c.changed = true;
  json::Value v = json::Value::object();
  v["attached"] = *on;
  return json_reply(v);
}

// Counts each call, repeated ones by the same account included, and returns the file list. The
// bytes are fetched one by one through get_market_blob with the digests from that list.
Reply post_download(Ctx& c) {
  json::Value* it = item(c);
  if (!it || !visible(c, *it)) return not_found("no such item");
  (*it)["downloads"] = int_of(*it, "downloads") + 1;
  c.changed = true;
  json::Value v = json::Value::object();
  v["id"] = int_of(*it, "id");
  v["name"] = text_of(*it, "name");
  v["content_at"] = int_of(*it, "content_at");
  v["parts"] = member(*it, "parts");
  v["client_version"] = member(*it, "client_version");
  v["file_list"] = member(*it, "files");
  return json_reply(v);
}

Reply get_search(Ctx& c) {
  auto q = text::to_lower(text::trim(c.req.query_value("q").value_or("")));
  auto vocation = c.req.query_value("vocation").value_or("");
  auto tag = c.req.query_value("tag").value_or("");
  auto sort = c.req.query_value("sort").value_or("popular");
  std::optional<std::int64_t> level;
  if (auto l = c.req.query_value("level"); l && !l->empty()) {
    level = parse_id(*l);
    if (!level) return bad_request("`level` must be a number");
  }
  std::int64_t page = 1;
  if (auto p = c.req.query_value("page"); p && !p->empty()) {
    auto n = parse_id(*p);
    if (!n || *n < 1) return bad_request("`page` counts from 1");
    page = *n;
  }
  if (sort != "popular" && sort != "likes" && sort != "new") return bad_request("unknown order");
  std::vector<const json::Value*> found;
  for (const auto& [k, it] : items(c).items()) {
    (void)k;
    // Tests the flag itself and not `visible`, so owners do not find their hidden items here;
    // get_mine lists those.
    if (bool_of(it, "hidden")) continue;
    if (!q.empty()) {
      const json::Value* owner = c.store.account(int_of(it, "owner"));
      // The line breaks keep the fields apart, so a query within one line cannot match the end of
      // the name joined to the start of the description.
      std::string hay = text::to_lower(text_of(it, "name") + "\n" + text_of(it, "description") +
                                       "\n" + (owner ? text_of(*owner, "name") : std::string()));
      if (hay.find(q) == std::string::npos) continue;
    }
    if (!vocation.empty() && !holds_text(member(it, "vocations"), vocation)) continue;
    if (!tag.empty() && !holds_text(member(it, "tags"), tag)) continue;
    if (level) {
      auto lo = opt_int_of(it, "level_min"), hi = opt_int_of(it, "level_max");
      // An open bound never excludes. For level 100, an item from 50 with no maximum stays, and
      // one from 120 to 200 is dropped.
      if ((lo && *level < *lo) || (hi && *level > *hi)) continue;
    }
    found.push_back(&it);
  }
  // Every order ends in the id as a tie-breaker, so pages stay consistent between requests. The 0
  // in "new" is padding: all returns of the lambda must have the same tuple type. By "popular", 5
  // downloads with 3 likes rank before 5 downloads with 1.
  auto key = [&](const json::Value* it) {
    std::int64_t likes = static_cast<std::int64_t>(member(*it, "likes").size());
    std::int64_t downloads = int_of(*it, "downloads");
    if (sort == "likes") return std::tuple(likes, downloads, int_of(*it, "id"));
    if (sort == "new")
      return std::tuple(int_of(*it, "content_at"), int_of(*it, "id"), std::int64_t{0});
    return std::tuple(downloads, likes, int_of(*it, "id"));
  };
  std::stable_sort(found.begin(), found.end(), [&](auto* a, auto* b) { return key(a) > key(b); });
  json::Value list = json::Value::array();
  // Page 3 starts at index 40 and ends before 60. A page past the end gives an empty list, while
  // `total` still tells how many items matched.
  std::size_t start = static_cast<std::size_t>(page - 1) * kPerPage;
  for (std::size_t i = start; i < found.size() && i < start + kPerPage; ++i)
    list.push_back(card(c, *found[i]));
  json::Value v = json::Value::object();
  v["items"] = std::move(list);
  v["page"] = page;
  v["per_page"] = kPerPage;
  v["total"] = found.size();
  return json_reply(v);
}

Reply get_mine(Ctx& c) {
  std::int64_t me = int_of(*c.account, "id");
  json::Value attached = json::Value::array(), published = json::Value::array();
  for (const auto& [k, it] : items(c).items()) {
    (void)k;
    // An attached item that its owner has hidden drops out of this list, but the attachment is
    // kept, so it returns if the item is shown again. An account's own item can appear in both
    // lists.
    if (holds(member(it, "attached"), me) && visible(c, it)) {
      json::Value v = card(c, it);
      v["content_at"] = int_of(it, "content_at");
      v["summary"] = member(it, "summary");
      attached.push_back(std::move(v));
    }
    if (mine(c, it)) {
      json::Value v = card(c, it);
      v["hidden"] = bool_of(it, "hidden");
      v["content_at"] = int_of(it, "content_at");
      published.push_back(std::move(v));
    }
  }
  json::Value v = json::Value::object();
  v["attached"] = std::move(attached);
  v["published"] = std::move(published);
  return json_reply(v);
}

Reply get_tags(Ctx& c) {
  std::map<std::string, std::int64_t> counts;
  for (const auto& [k, it] : items(c).items()) {
    (void)k;
    if (bool_of(it, "hidden")) continue;
    for (const auto& t : member(it, "tags"))
      if (t.is_string()) ++counts[t.get_ref<const std::string&>()];
  }
  std::vector<std::pair<std::string, std::int64_t>> sorted(counts.begin(), counts.end());
  // The map delivers the tags in text order and the stable sort keeps that order among equal
  // counts: boss 2, hunt 5, solo 2 becomes hunt, boss, solo.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  json::Value tags = json::Value::array();
  for (auto& [t, n] : sorted) tags.push_back(t);
  json::Value v = json::Value::object();
  v["tags"] = std::move(tags);
  return json_reply(v);
}

// A content stored by someone else but not usable by the caller is reported missing too, since
// take_content would refuse it; uploading it makes it usable. One malformed digest refuses the
// whole request.
Reply post_blobs_missing(Ctx& c) {
  const auto& list = member(c.body, "sha256");
  if (!list.is_array()) return bad_request("`sha256` must be a list");
  if (list.size() > 500) return bad_request("at most 500 digests per request");
  json::Value missing = json::Value::array();
  for (const auto& d : list) {
    if (!d.is_string() || !client::is_sha256_hex(d.get_ref<const std::string&>()))
      return bad_request("a digest must be 64 lower-case hexadecimal characters");
    const std::string& sha = d.get_ref<const std::string&>();
    if (!may_use(c, sha) && !holds_text(missing, sha)) missing.push_back(sha);
  }
  json::Value v = json::Value::object();
  v["missing"] = std::move(missing);
  return json_reply(v);
}

Reply put_market_blob(Ctx& c) {
  const std::string& sha = c.req.params[0];
  if (auto refused = refuse_blob_request(c)) return std::move(*refused);
  // One file may be the whole item: an item's contents are bounded by the
  // item's own limit, not by what a client may hold of a version's file.
  if (c.req.body.size() > c.store.max_item)
    return error_reply(413, "too_large", "content too large");
  // The digest is computed from the received bytes, so a blob cannot be filed under a name that
  // does not match its content.
  if (client::sha256_hex(c.req.body) != sha) return digest_mismatch();
  // Taken before the body is moved into the store, as its length is needed for `own` afterwards.
  std::uint64_t size = c.req.body.size();
  // Bytes already stored are not kept a second time, but the caller is still recorded as an owner
  // below. If storing fails, the function leaves before any ownership is noted.
  if (!c.store.market_blobs.count(sha) &&
      !c.store.keep_blob(true, sha, std::make_shared<const std::string>(std::move(c.req.body))))
    return unavailable();
  c.store.own(*c.account, "market_blobs", sha, size);
  c.changed = true;
  return ok();
}

Reply get_market_blob(Ctx& c) {
  const std::string& sha = c.req.params[0];
  if (auto refused = refuse_blob_request(c)) return std::move(*refused);
  auto it = c.store.market_blobs.find(sha);
  // A content that exists but may not be used gets the same answer as one that does not exist.
  if (it == c.store.market_blobs.end() || !may_use(c, sha)) return not_found("no such content");
  return content_reply(it->second);
}

}  // namespace

// `market/{}` would also fit the texts "market/mine" and "market/tags", so keep those two ahead of
// it. Handlers such as get_mine dereference `c.account` unchecked and need it set before they run.
// The blob upload is the one write here whose fourth member is false; its handler reads the raw
// `c.req.body`, not `c.body`.
void add_market_routes(Routes& r) {
  r.push_back({"GET", "market", true, false, get_search});
  r.push_back({"POST", "market", true, true, post_market});
  r.push_back({"GET", "market/mine", true, false, get_mine});
  r.push_back({"GET", "market/tags", true, false, get_tags});
  r.push_back({"POST", "market/blobs/missing", true, true, post_blobs_missing});
  r.push_back({"PUT", "market/blobs/{}", true, false, put_market_blob});
  r.push_back({"GET", "market/blobs/{}", true, false, get_market_blob});
  r.push_back({"GET", "market/{}", true, false, get_item});
  r.push_back({"PUT", "market/{}", true, true, put_market});
  r.push_back({"POST", "market/{}/fork", true, true, post_fork});
  r.push_back({"POST", "market/{}/delete", true, true, post_delete});
  r.push_back({"POST", "market/{}/like", true, true, post_like});
  r.push_back({"POST", "market/{}/attach", true, true, post_attach});
  r.push_back({"POST", "market/{}/download", true, true, post_download});
}

}  // namespace orvel::devserver
