/*
 * Builds the replies that several route handlers give, checks the digests, ids and channel names
 * they receive, and works out an account's screenshot space. Blob handlers call
 * refuse_blob_request first and go on only when it returns nothing. shots_record derives its
 * figures afresh on each call from the account, its owned screenshot contents and a walk over the
 * other accounts, so nothing has to be kept in step with it. What post_version notes about
 * backups, computers and invitations therefore shows up in the next call.
 */
#include <charconv>

#include "core/client/category.hpp"
#include "core/client/sha256.hpp"
#include "devserver/routes.hpp"

namespace orvel::devserver {

namespace {
constexpr std::uint64_t kMiB = 1024 * 1024;

struct WayRule {
  const char* way;
  // Times beyond this add nothing, though the account may well have more of them.
  std::int64_t max;
  std::int64_t mib;  // space each time adds
};
constexpr WayRule kWays[] = {{"character", 3, 50},
                             {"2fa", 1, 100},
                             {"second_pc", 1, 100},
                             {"invite", 5, 100},
                             {"invited", 1, 100}};
}  // namespace

Reply ok() {
  json::Value v = json::Value::object();
  v["ok"] = true;
  return json_reply(v);
}

Reply bad_request(std::string_view detail) { return error_reply(400, "invalid", detail); }
Reply not_found(std::string_view detail) { return error_reply(404, "not_found", detail); }

Reply unavailable() { return error_reply(503, "storage_unavailable", "the file store is down"); }

Reply digest_mismatch() {
  return error_reply(400, "bad_digest", "the content does not match its digest");
}

// An empty result means go on. The digest is checked before the store's state, so a malformed one
// gets 400 even while storage is down.
std::optional<Reply> refuse_blob_request(Ctx& c) {
  if (!client::is_sha256_hex(c.req.params[0]))
    return bad_request("a digest must be 64 lower-case hexadecimal characters");
  if (!c.store.storage_available) return unavailable();
  return std::nullopt;
}

// Shares the stored bytes through the pointer, so a large content is not copied for a reply.
Reply content_reply(std::shared_ptr<const std::string> bytes) {
  Reply r;
  r.content_type = "application/octet-stream";
  r.bytes = std::move(bytes);
  r.gzip = true;
  return r;
}

json::Value& device_of(Ctx& c) { return (*c.account)["devices"][std::to_string(c.device)]; }

std::string device_name(Ctx& c) { return text_of(device_of(c), "name"); }

bool is_client_file_path(std::string_view path) { return client::category_of(path).has_value(); }

std::optional<std::int64_t> parse_id(std::string_view text) {
  // The empty check has to come first, because `text[0]` needs a character to read.
  if (text.empty() || (text[0] == '+')) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be the number: `12a` stops at the `a` and is refused, as is a value too
  // large for 64 bits. A leading minus does parse.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

bool holds_text(const json::Value& list, std::string_view text) {
  if (!list.is_array()) return false;
  for (const auto& v : list)
    if (v.is_string() && v.get_ref<const std::string&>() == text) return true;
  return false;
}

bool is_channel(std::string_view word) { return word == "live" || word == "test"; }

json::Value shots_record(Store& store, const json::Value& account) {
  std::int64_t id = int_of(account, "id");
  std::int64_t pending = 0;
  for (const auto& [k, other] : store.accounts().items()) {
    (void)k;
    // Pending invitations are accounts this one invited that have made no backup yet; their first
    // one moves them to `invites_done` in post_version.
    if (opt_int_of(other, "invited_by") == id && !bool_of(other, "backed_up")) ++pending;
  }
  auto count_of = [&](std::string_view way) -> std::int64_t {
    if (way == "character") return static_cast<std::int64_t>(member(account, "characters").size());
    if (way == "2fa") return bool_of(account, "totp") ? 1 : 0;
    if (way == "second_pc") return member(account, "backup_devices").size() >= 2 ? 1 : 0;
    if (way == "invite") return int_of(account, "invites_done");
    // This last line answers for `invited`, and for a way not named above too, so a new row in
    // kWays needs its own test here.
    return opt_int_of(account, "invited_by") && bool_of(account, "backed_up") ? 1 : 0;
  };
  std::uint64_t base = static_cast<std::uint64_t>(int_of(account, "shots_base"));
  std::uint64_t earned_total = 0, max_total = base;
  json::Value ways = json::Value::array();
  for (const auto& rule : kWays) {
    // Four characters count as 3, which earns 150 MiB and leaves `worth` at 0; two earn 100 and a
    // third is worth 50.
    std::int64_t count = std::min(count_of(rule.way), rule.max);
    json::Value w = json::Value::object();
    w["way"] = rule.way;
    w["count"] = count;
    w["max"] = rule.max;
    // `earned` and `worth` are in MiB, while `limit`, `used`, `base` and `max` are in bytes.
    w["earned"] = count * rule.mib;
    w["worth"] = count < rule.max ? rule.mib : 0;
    ways.push_back(std::move(w));
    earned_total += static_cast<std::uint64_t>(count * rule.mib) * kMiB;
    max_total += static_cast<std::uint64_t>(rule.max * rule.mib) * kMiB;
  }
  std::uint64_t limit = base + earned_total;
  // A limit set on the account replaces base and earnings together. A negative one becomes 0,
  // which put_blob answers with `shots_locked`.
  if (auto fixed = opt_int_of(account, "shots_limit"))
    limit = static_cast<std::uint64_t>(std::max<std::int64_t>(*fixed, 0));
  json::Value s = json::Value::object();
  s["limit"] = limit;
  s["used"] = store.owned(account, "shot_blobs").bytes;
  s["base"] = base;
  // A set limit may lie above what the ways can add up to; the maximum is then raised to it.
  s["max"] = std::max(max_total, limit);
  s["ways"] = std::move(ways);
  s["invite"] = text_of(account, "invite");
  s["invites_pending"] = pending;
  return s;
}

}  // namespace orvel::devserver
