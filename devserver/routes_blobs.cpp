// Contents by SHA-256. The store keeps one copy of each content, but an
// account reads and skips uploading only what it uploaded itself, so a digest
// alone never gives away another account's files.
#include <string_view>
#include <unordered_set>

#include "core/client/sha256.hpp"
#include "devserver/routes.hpp"

namespace orvel::devserver {

namespace {

// post_missing spells this number out in its error text as well, so the two have to change
// together.
constexpr std::size_t kMaxMissing = 500;
constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n";

// Both lists count because put_blob books a screenshot upload under `shot_blobs` and other uploads
// under `blobs`; either entry lets the account read the content.
bool owns(Ctx& c, const std::string& sha) {
  return c.store.owned(*c.account, "blobs").contains(sha) ||
         c.store.owned(*c.account, "shot_blobs").contains(sha);
}

Reply post_missing(Ctx& c) {
  const auto& list = member(c.body, "sha256");
  if (!list.is_array()) return bad_request("`sha256` must be a list");
  if (list.size() > kMaxMissing) return bad_request("at most 500 digests per request");
  json::Value missing = json::Value::array();
  std::unordered_set<std::string_view> seen;
  for (const auto& d : list) {
    if (!d.is_string() || !client::is_sha256_hex(d.get_ref<const std::string&>()))
      return bad_request("a digest must be 64 lower-case hexadecimal characters");
    const std::string& sha = d.get_ref<const std::string&>();
    // Content that another account uploaded is in the store and still gets reported as missing,
    // since owns looks at this account alone.
    if (owns(c, sha) && c.store.blobs.count(sha)) continue;
    // The views in `seen` point into `c.body`, which stays unchanged while they are used. A digest
    // sent twice is listed once.
    if (!seen.insert(sha).second) continue;
    missing.push_back(sha);
  }
  json::Value v = json::Value::object();
  v["missing"] = std::move(missing);
  return json_reply(v);
}

Reply put_blob(Ctx& c) {
  const std::string& sha = c.req.params[0];
  if (auto refused = refuse_blob_request(c)) return std::move(*refused);
  bool shot = c.req.query_value("kind") == "shot";
  // Read before the body is moved into the store further down; own still needs the size after
  // that.
  std::uint64_t size = c.req.body.size();
  if (size > (shot ? c.store.max_shot : c.store.max_blob))
    return error_reply(413, "too_large", "content too large");
  // Sending bytes that hash to the digest is what earns ownership, even when the store already
  // holds the content.
  if (client::sha256_hex(c.req.body) != sha) return digest_mismatch();
  json::Value& a = *c.account;
  if (shot) {
    json::Value space = shots_record(c.store, a);
    std::uint64_t limit = static_cast<std::uint64_t>(int_of(space, "limit"));
    if (limit == 0) return error_reply(403, "shots_locked", "no screenshot space yet");
    // A body shorter than the signature compares as unequal too, so it is refused without reading
    // past its end.
    if (c.req.body.compare(0, kPng.size(), kPng) != 0)
      return error_reply(422, "not_a_screenshot", "signature");
    if (c.store.owned(a, "shot_blobs").contains(sha)) return ok();
    // Filling the space exactly is allowed: with a limit of 50 MiB and 49 MiB used, 1 MiB fits and
    // one byte more is refused.
    if (static_cast<std::uint64_t>(int_of(space, "used")) + size > limit)
      return error_reply(413, "shots_full", "the screenshot space is full");
  } else {
    const OwnedBlobs& owned = c.store.owned(a, "blobs");
    if (owned.contains(sha)) return ok();
    if (owned.bytes + size > static_cast<std::uint64_t>(int_of(a, "quota")))
      return error_reply(413, "quota", "the account's storage is full");
  }
  // Content already in the store is not kept a second time; own then just records it for this
  // account. When keeping fails, the account stays as it was.
  if (!c.store.blobs.count(sha) &&
      !c.store.keep_blob(false, sha, std::make_shared<const std::string>(std::move(c.req.body))))
    return unavailable();
  c.store.own(a, shot ? "shot_blobs" : "blobs", sha, size);
  c.changed = true;
  return ok();
}

Reply get_blob(Ctx& c) {
  const std::string& sha = c.req.params[0];
  if (auto refused = refuse_blob_request(c)) return std::move(*refused);
  auto it = c.store.blobs.find(sha);
  // Content the account does not own gets the same answer as content that does not exist.
  if (!owns(c, sha) || it == c.store.blobs.end()) return not_found("no such content");
  return content_reply(it->second);
}

}  // namespace

void add_blob_routes(Routes& r) {
  // The fourth field is true on the route whose handler reads the parsed `c.body`, and false where
  // it does not.
  r.push_back({"POST", "blobs/missing", true, true, post_missing});
  r.push_back({"PUT", "blobs/{}", true, false, put_blob});
  r.push_back({"GET", "blobs/{}", true, false, get_blob});
}

}  // namespace orvel::devserver
