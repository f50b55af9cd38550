// Accounts: registration, sign-in with devices and tokens, password reset by
// e-mailed code, password and e-mail change, two-step sign-in, devices.
#include <algorithm>

#include "core/changes/parts.hpp"
#include "core/text/text.hpp"
#include "devserver/routes.hpp"
#include "devserver/secrets.hpp"
#include "devserver/totp.hpp"

namespace orvel::devserver {

namespace {

// In seconds, like the times from Store::now() it is compared with.
constexpr std::int64_t kFailureWindow = 15 * 60;
constexpr std::size_t kMaxFailures = 10;
constexpr std::int64_t kResetLifetime = 15 * 60;
constexpr std::int64_t kMaxResetTries = 5;
constexpr std::size_t kMaxResetMails = 5;  // per hour
constexpr std::size_t kRecoveryCodes = 10;
// In bytes, 1 GiB. Registration copies it into the account record, so a new value here does not
// reach accounts that already exist.
constexpr std::uint64_t kDefaultQuota = 1024ull * 1024 * 1024;

// The allowed characters are ASCII, so the byte count is the character count. "@" is not among
// them, so a valid name cannot equal a valid e-mail address.
bool valid_name(std::string_view name) {
  if (name.size() < 3 || name.size() > 24) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
}

bool valid_email(std::string_view email) {
  if (email.size() > 254) return false;
  auto at = email.find('@');
  if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos)
    return false;
  std::string_view domain = email.substr(at + 1);
  auto dot = domain.find('.');
  // An empty domain has no dot and is refused by the first test, so back() is not reached on an
  // empty view.
  if (dot == std::string_view::npos || dot == 0 || domain.back() == '.') return false;
  return std::none_of(email.begin(), email.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// Counts code points, not bytes: five "é" take 10 bytes but are still too short.
bool valid_password(std::string_view password) { return text::code_points(password).size() >= 8; }

// Counts recent failures; true while the account may still try.
bool may_try(Store& s, json::Value& account) {
  json::Value kept = json::Value::array();
  for (const auto& t : member(account, "failures"))
    if (as_int(t).value_or(0) > s.now() - kFailureWindow) kept.push_back(t);
  // Writing the pruned list back drops the failures older than the window, so the record does not
  // grow for good. It also makes the member an array, which fail_once appends to.
  account["failures"] = kept;
  // Nine recent failures still allow a try, ten do not. The account opens again by itself once the
  // oldest of the ten leaves the window.
  return kept.size() < kMaxFailures;
}

void fail_once(Store& s, json::Value& account) { account["failures"].push_back(s.now()); }

// Finds the device of this machine, or makes one, and gives it a new token.
json::Value issue_token(Ctx& c, json::Value& account) {
  const auto machine = opt_text_of(c.body, "machine");
  json::Value& devices = account["devices"];
  if (!devices.is_object()) devices = json::Value::object();
  std::string key;
  // Without a machine text no device is matched, so a client that sends none gets a new device at
  // each sign-in.
  if (machine)
    for (auto& [k, d] : devices.items())
      if (opt_text_of(d, "machine") == machine) key = k;
  if (key.empty()) {
    std::int64_t id = c.store.next_id("device");
    key = std::to_string(id);
    json::Value d = json::Value::object();
    d["id"] = id;
    d["name"] = json::Value();
    d["os"] = json::Value();
    d["machine"] = opt(machine);
    d["created_at"] = c.store.now();
    d["last_seen"] = json::Value();
    d["profile"] = json::Value();
    json::append_member(devices, key, std::move(d));
  }
  // Looked up by key, so a found device and one just made take the same path from here. Name and
  // system are overwritten with what this request says, not merged with the old ones.
  json::Value& d = devices[key];
  d["name"] = opt(opt_text_of(c.body, "device_name"));
  d["os"] = opt(opt_text_of(c.body, "os"));
  d["last_seen"] = c.store.now();
  std::int64_t device = int_of(d, "id");
  // One token per device: signing in again ends the old one.
  json::Value& tokens = c.store.root["tokens"];
  // The digests are gathered first and erased afterwards, since erasing inside the loop would
  // change the object being walked.
  std::vector<std::string> stale;
  for (auto& [h, t] : tokens.items())
    if (int_of(t, "device") == device && int_of(t, "account") == int_of(account, "id"))
      stale.push_back(h);
  for (const auto& h : stale) tokens.erase(h);
  // Session tokens carry the server's prefix, as the program expects of them.
  std::string token = "ovb_" + random_hex(32);
  // The entry holds just the account and the device and is filed under the token's digest. The
  // token itself goes into the reply alone and cannot be read back from the saved state.
  json::Value entry = json::Value::object();
  entry["account"] = int_of(account, "id");
  entry["device"] = device;
  // 256 random bits: no token has this one's digest.
  json::append_member(tokens, secret_digest(token), std::move(entry));
  // Set here, so handlers that end by issuing a token need not mark the state as changed for it.
  c.changed = true;
  json::Value login = json::Value::object();
  login["token"] = token;
  login["user"] = text_of(account, "name");
  return login;
}

// Ends the device's tokens and then removes its record, so no token is left naming a device that
// is gone. The caller sets Ctx::changed.
void drop_device(Store& s, json::Value& account, std::int64_t device) {
  json::Value& tokens = s.root["tokens"];
  std::vector<std::string> stale;
  for (auto& [h, t] : tokens.items())
    if (int_of(t, "account") == int_of(account, "id") && int_of(t, "device") == device)
      stale.push_back(h);
  for (const auto& h : stale) tokens.erase(h);
  account["devices"].erase(std::to_string(device));
}

void drop_all_devices(Store& s, json::Value& account) {
  // The ids are copied out first because drop_device erases from the very object this loop walks.
  std::vector<std::int64_t> ids;
  for (auto& [k, d] : account["devices"].items()) {
    (void)k;
    ids.push_back(int_of(d, "id"));
  }
  for (auto id : ids) drop_device(s, account, id);
}

// A recovery code is used up when it signs in.
bool use_recovery_code(json::Value& account, std::string_view code) {
  // Trimmed and lower-cased before hashing, so blanks around the code or capitals typed in it make
  // no difference. The dash inside is part of what was hashed and must be typed.
  std::string digest = secret_digest(text::to_lower(text::trim(code)));
  json::Value& codes = account["recovery"];
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (codes[i].is_string() && same_secret(codes[i].get_ref<const std::string&>(), digest)) {
      // Erasing shifts the later entries, which does no harm because the loop is left at once.
      codes.erase(i);
      return true;
    }
  return false;
}

// A one-time code is good once: its step must come after the last step used
// on the account, so a code seen by someone else cannot be used again
// within its window.
bool fresh_totp(Store& s, json::Value& account, std::string_view secret, std::string_view code) {
  // The default of -1 lets the first code through on an account that has used none. With 100 as
  // the last step used, a code of step 99 or 100 is refused and one of step 101 is accepted.
  auto step = totp_step(secret, code, s.now());
  if (!step || *step <= int_of(account, "totp_used_step", -1)) return false;
  account["totp_used_step"] = *step;
  return true;
}

// The authenticator code is tried first, so a recovery code is spent only when that fails. Either
// success changes the account, and the caller must see that it is saved.
bool second_factor_ok(Store& s, json::Value& account, std::string_view code) {
  return fresh_totp(s, account, text_of(account, "totp_secret"), code) ||
         use_recovery_code(account, code);
}

// Gives the refusal for the first listed member that is not a text, or none when all are, so that
// handlers can read them with text_of afterwards.
std::optional<Reply> need_texts(const json::Value& body, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (!member(body, k).is_string()) return bad_request(std::string("`") + k + "` must be a text");
  return std::nullopt;
}

// Checks the form of the fields, then walks the accounts once for clashes and for the inviter, and
// only then builds the record. It ends by signing the new account in, so the answer is the same as
// that of post_login.
Reply post_register(Ctx& c) {
  if (auto bad = need_texts(c.body, {"name", "email", "password"})) return *bad;
  std::string name = text_of(c.body, "name"), email = text_of(c.body, "email"),
              password = text_of(c.body, "password");
  if (!valid_name(name))
    return error_reply(400, "bad_name", "3 to 24 letters, digits, '.', '-' or '_'");
  if (!valid_email(email)) return error_reply(400, "bad_email", "not an e-mail address");
  if (!valid_password(password)) return error_reply(400, "bad_password", "at least 8 characters");
  std::string lname = text::to_lower(name), lemail = text::to_lower(email);
  std::optional<std::int64_t> inviter;
  auto invite = opt_text_of(c.body, "invite");
  for (auto& [k, a] : c.store.accounts().items()) {
    (void)k;
    // The new name is compared with the e-mails as well as the names, and the new e-mail likewise,
    // because sign-in takes either in one field and a login must lead to one account. Both sides
    // are lower-cased, so "Anna" clashes with "anna".
    if (text::to_lower(text_of(a, "name")) == lname || text::to_lower(text_of(a, "email")) == lname)
      return error_reply(409, "name_taken", "that name is taken");
    if (text::to_lower(text_of(a, "email")) == lemail ||
        text::to_lower(text_of(a, "name")) == lemail)
      return error_reply(409, "email_taken", "that e-mail is taken");
    if (invite && !invite->empty() &&
        text::to_lower(text_of(a, "invite")) == text::to_lower(*invite))
      inviter = int_of(a, "id");
  }
  // Known only after the whole walk, so a taken name or e-mail is reported before an unknown
  // invitation code.
  if (invite && !invite->empty() && !inviter)
    return error_reply(400, "bad_invite", "unknown invitation code");
  // Taken after the last refusal, so a rejected registration uses up no id.
  std::int64_t id = c.store.next_id("account");
  json::Value a = json::Value::object();
  a["id"] = id;
  a["name"] = name;
  a["email"] = email;
  a["password"] = hash_password(password);
  a["created_at"] = c.store.now();
  a["totp"] = false;
  // The secret stays null until post_2fa_enable moves the pending one here.
  a["totp_secret"] = json::Value();
  a["totp_pending"] = json::Value();
  a["recovery"] = json::Value::array();
  a["devices"] = json::Value::object();
  a["profiles"] = json::Value::object();
  a["versions"] = json::Value::object();
  a["choice"] = changes::part_set_to_json(changes::default_parts());
  a["characters"] = json::Value::array();
  a["waiting"] = json::Value::array();
  a["nicknames"] = json::Value::object();
  a["filter"] = {{"skip_events", json::Value::array()}, {"skip_characters", json::Value::array()}};
  a["shots"] = json::Value::object();
  a["blobs"] = json::Value::object();
  a["shot_blobs"] = json::Value::object();
  a["market_blobs"] = json::Value::object();
  a["quota"] = kDefaultQuota;
  a["shots_base"] = 0;
  a["invite"] = random_word(8);
  a["invited_by"] = opt(inviter);
  a["backed_up"] = false;
  a["invites_done"] = 0;
  a["backup_devices"] = json::Value::array();
  a["failures"] = json::Value::array();
  a["reset"] = json::Value();
  a["reset_mails"] = json::Value::array();
  // Ids come from a counter: a new one names no account yet.
  json::Value& stored = json::append_member(c.store.accounts(), std::to_string(id), std::move(a));
  // Works on the stored record, since `a` has been moved from and the device must be added to the
  // account in the store.
  return json_reply(issue_token(c, stored));
}

Reply post_login(Ctx& c) {
  if (auto bad = need_texts(c.body, {"login", "password"})) return *bad;
  const auto& otp = member(c.body, "otp");
  if (!otp.is_null() && !otp.is_string()) return bad_request("`otp` must be a text or null");
  json::Value* a = c.store.account_by_login(text_of(c.body, "login"));
  // The same words as for a wrong password, so the answer does not tell whether the account
  // exists.
  if (!a) return error_reply(401, "invalid", "wrong name, e-mail or password");
  c.changed = true;  // failure counts are kept
  // Tested before the password, so a blocked account refuses even the right one. may_try has
  // already rewritten the failure list by then, which is why the state is marked as changed above.
  if (!may_try(c.store, *a)) return error_reply(429, "rate_limited", "too many attempts");
  if (!check_password(text_of(c.body, "password"), text_of(*a, "password"))) {
    fail_once(c.store, *a);
    return error_reply(401, "invalid", "wrong name, e-mail or password");
  }
  if (bool_of(*a, "totp")) {
    std::string code = otp.is_string() ? otp.get_ref<const std::string&>() : std::string();
    // Not counted as a failure: a client may first send the password alone and ask for the code
    // when told it is needed.
    if (code.empty()) return error_reply(401, "otp_required", "type the authenticator code");
    if (!second_factor_ok(c.store, *a, code)) {
      // Wrong codes share the password's failure list, and that list is emptied only after both
      // checks pass. Knowing the password therefore gives no unlimited guesses at the code.
      fail_once(c.store, *a);
      return error_reply(401, "bad_otp", "wrong code");
    }
  }
  (*a)["failures"] = json::Value::array();
  return json_reply(issue_token(c, *a));
}

// Removes the device with its token, so it leaves the device list too, and the next sign-in from
// the same machine makes a device with a new id.
Reply post_logout(Ctx& c) {
  drop_device(c.store, *c.account, c.device);
  c.changed = true;
  return ok();
}

Reply post_forgot(Ctx& c) {
  if (auto bad = need_texts(c.body, {"login"})) return *bad;
  json::Value* a = c.store.account_by_login(text_of(c.body, "login"));
  // The same answer whether or not the account exists.
  if (!a) return ok();
  // Keeps the times of the codes sent within the last hour. With five of them left the request is
  // refused, and a refusal adds no time of its own.
  json::Value kept = json::Value::array();
  for (const auto& t : member(*a, "reset_mails"))
    if (as_int(t).value_or(0) > c.store.now() - 3600) kept.push_back(t);
  if (kept.size() >= kMaxResetMails)
    return error_reply(429, "rate_limited", "too many codes asked");
  kept.push_back(c.store.now());
  (*a)["reset_mails"] = kept;
  // The account gets only the digest and the outbox gets the readable code. A new request replaces
  // the earlier code and starts its tries at 0 again.
  std::string code = random_digits(6);
  (*a)["reset"] = {
      {"code", secret_digest(code)}, {"expires_at", c.store.now() + kResetLifetime}, {"tries", 0}};
  c.store.outbox.push_back(
      Mail{text_of(*a, "email"), text_of(c.body, "login"), code, text_of(c.body, "lang")});
  c.changed = true;
  return ok();
}

// Signs in by e-mailed code instead of the old password. An unknown account, a missing, expired or
// exhausted code and a wrong one all get the same answer.
Reply post_reset(Ctx& c) {
  if (auto bad = need_texts(c.body, {"login", "code", "password"})) return *bad;
  json::Value* a = c.store.account_by_login(text_of(c.body, "login"));
  if (!a) return error_reply(400, "bad_code", "wrong or expired code");
  json::Value& reset = (*a)["reset"];
  // A code still works in the very second it expires. The fifth wrong try brings the count to 5,
  // after which even the right code is refused.
  if (!reset.is_object() || int_of(reset, "expires_at") < c.store.now() ||
      int_of(reset, "tries") >= kMaxResetTries)
    return error_reply(400, "bad_code", "wrong or expired code");
  if (!same_secret(secret_digest(text::trim(text_of(c.body, "code"))), text_of(reset, "code"))) {
    reset["tries"] = int_of(reset, "tries") + 1;
    c.changed = true;
    return error_reply(400, "bad_code", "wrong or expired code");
  }
  // Checked after the code but before anything is stored, so a password that is too short costs no
  // try and the same code can be sent again.
  if (!valid_password(text_of(c.body, "password")))
    return error_reply(400, "bad_password", "at least 8 characters");
  (*a)["password"] = hash_password(text_of(c.body, "password"));
  (*a)["reset"] = json::Value();
  (*a)["failures"] = json::Value::array();
  // Whoever knew the old password is signed out everywhere.
  drop_all_devices(c.store, *a);
  c.changed = true;
  return ok();
}

// The old password is asked for although the caller is signed in, so holding a token is not enough
// to change it.
Reply post_password(Ctx& c) {
  if (auto bad = need_texts(c.body, {"old", "new"})) return *bad;
  if (!check_password(text_of(c.body, "old"), text_of(*c.account, "password")))
    return error_reply(403, "invalid", "wrong password");
  if (!valid_password(text_of(c.body, "new")))
    return error_reply(400, "bad_password", "at least 8 characters");
  (*c.account)["password"] = hash_password(text_of(c.body, "new"));
  c.changed = true;
  return ok();
}

Reply post_email(Ctx& c) {
  if (auto bad = need_texts(c.body, {"password", "email"})) return *bad;
  if (!check_password(text_of(c.body, "password"), text_of(*c.account, "password")))
    return error_reply(403, "invalid", "wrong password");
  std::string email = text_of(c.body, "email");
  if (!valid_email(email)) return error_reply(400, "bad_email", "not an e-mail address");
  json::Value* other = c.store.account_by_login(email);
  // Finding the caller's own account is no clash, so sending the present address again succeeds.
  if (other && other != c.account) return error_reply(409, "email_taken", "that e-mail is taken");
  (*c.account)["email"] = email;
  c.changed = true;
  return ok();
}

// Percent-encodes every byte except ASCII letters, digits and "-._~". A space, 0x20, becomes
// "%20", and "é", two bytes in UTF-8, becomes "%C3%A9". The bytes are read as unsigned so that ch
// >> 4 stays within 0 to 15 as an index.
std::string uri_escape(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : s) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
        ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back('%');
      out.push_back(hex[ch >> 4]);
      out.push_back(hex[ch & 15]);
    }
  }
  return out;
}

Reply post_2fa_setup(Ctx& c) {
  if (bool_of(*c.account, "totp"))
    return error_reply(409, "totp_already_on", "two-step sign-in is on");
  // 20 bytes are 160 bits, which fill exactly 32 base32 characters of 5 bits, so no padding can
  // get into the URI. The secret stays pending until a code proves the authenticator has it, and
  // another setup call replaces it.
  std::string secret = base32_encode(random_bytes(20));
  (*c.account)["totp_pending"] = secret;
  c.changed = true;
  std::string user = text_of(*c.account, "name");
  json::Value v = json::Value::object();
  v["secret"] = secret;
  // An authenticator app computes its codes from these parameters, so they must agree with what
  // totp_step checks.
  v["uri"] = "otpauth://totp/Orvel%20Backup:" + uri_escape(user) + "?secret=" + secret +
             "&issuer=Orvel%20Backup&algorithm=SHA1&digits=6&period=30";
  return json_reply(v);
}

Reply post_2fa_enable(Ctx& c) {
  if (auto bad = need_texts(c.body, {"code"})) return *bad;
  if (bool_of(*c.account, "totp"))
    return error_reply(409, "totp_already_on", "two-step sign-in is on");
  auto pending = opt_text_of(*c.account, "totp_pending");
  if (!pending) return error_reply(409, "totp_not_pending", "set up first");
  // Going through fresh_totp records the step, so the code that turns two-step sign-in on cannot
  // also be used to sign in.
  if (!fresh_totp(c.store, *c.account, *pending, text::trim(text_of(c.body, "code"))))
    return error_reply(400, "bad_otp", "wrong code");
  json::Value codes = json::Value::array(), digests = json::Value::array();
  for (std::size_t i = 0; i < kRecoveryCodes; ++i) {
    std::string code = random_word(5) + "-" + random_word(5);
    // The digest is taken before the code is moved into the reply's list. The readable codes
    // appear in this one answer, while the account keeps the digests.
    digests.push_back(secret_digest(code));
    codes.push_back(std::move(code));
  }
  (*c.account)["totp"] = true;
  (*c.account)["totp_secret"] = *pending;
  (*c.account)["totp_pending"] = json::Value();
  (*c.account)["recovery"] = std::move(digests);
  c.changed = true;
  json::Value v = json::Value::object();
  v["recovery_codes"] = std::move(codes);
  return json_reply(v);
}

Reply post_2fa_disable(Ctx& c) {
  if (auto bad = need_texts(c.body, {"password", "code"})) return *bad;
  // Checked first, so a wrong password uses up neither a one-time code nor a recovery code.
  if (!check_password(text_of(c.body, "password"), text_of(*c.account, "password")))
    return error_reply(403, "invalid", "wrong password");
  // With two-step sign-in off the password is enough, which lets a setup that was never finished
  // be dropped. `code` must still be a text.
  if (bool_of(*c.account, "totp") &&
      !second_factor_ok(c.store, *c.account, text::trim(text_of(c.body, "code"))))
    return error_reply(400, "bad_otp", "wrong code");
  (*c.account)["totp"] = false;
  (*c.account)["totp_secret"] = json::Value();
  (*c.account)["totp_pending"] = json::Value();
  (*c.account)["recovery"] = json::Value::array();
  c.changed = true;
  return ok();
}

Reply get_me(Ctx& c) {
  const json::Value& a = *c.account;
  json::Value v = json::Value::object();
  v["user"] = text_of(a, "name");
  v["email"] = opt(opt_text_of(a, "email"));
  v["totp"] = bool_of(a, "totp");
  // The account holds one digest for each unused recovery code, so the size of the list is the
  // number left.
  v["recovery_left"] = member(a, "recovery").size();
  v["used"] = c.store.owned(a, "blobs").bytes;
  v["quota"] = int_of(a, "quota");
  v["shots"] = shots_record(c.store, a);
  v["choice"] = member(a, "choice");
  // Belongs to the calling device, not to the account, so two devices of one account can get
  // different answers here.
  v["profile"] = opt(opt_int_of(device_of(c), "profile"));
  return json_reply(v);
}

Reply get_devices(Ctx& c) {
  json::Value list = json::Value::array();
  for (const auto& [k, d] : member(*c.account, "devices").items()) {
    (void)k;
    json::Value v = json::Value::object();
    v["id"] = int_of(d, "id");
    v["name"] = member(d, "name");
    v["os"] = member(d, "os");
    v["created_at"] = int_of(d, "created_at");
    v["last_seen"] = member(d, "last_seen");
    // Marks the device whose token made this request.
    v["current"] = int_of(d, "id") == c.device;
    list.push_back(std::move(v));
  }
  // Device ids come from a counter, so this order puts the device registered first at the top.
  std::sort(list.begin(), list.end(), [](const json::Value& x, const json::Value& y) {
    return int_of(x, "id") < int_of(y, "id");
  });
  json::Value v = json::Value::object();
  v["devices"] = std::move(list);
  return json_reply(v);
}

Reply post_revoke(Ctx& c) {
  auto id = parse_id(c.req.params[0]);
  // Looks among the caller's own devices, so the id of another account's device is answered like
  // one that does not exist. The caller's current device is accepted too, which ends its own
  // token.
  if (!id || !member(member(*c.account, "devices"), std::to_string(*id)).is_object())
    return not_found("no such device");
  drop_device(c.store, *c.account, *id);
  c.changed = true;
  return ok();
}

}  // namespace

// The two flags are signed_in and json_body. The four routes without sign-in serve callers who may
// have no token yet; handlers of the others use c.account without testing it, so their flag must
// stay true. The GET routes read no body.
void add_account_routes(Routes& r) {
  r.push_back({"POST", "register", false, true, post_register});
  r.push_back({"POST", "login", false, true, post_login});
  r.push_back({"POST", "logout", true, true, post_logout});
  r.push_back({"POST", "password/forgot", false, true, post_forgot});
  r.push_back({"POST", "password/reset", false, true, post_reset});
  r.push_back({"POST", "account/password", true, true, post_password});
  r.push_back({"POST", "account/email", true, true, post_email});
  r.push_back({"POST", "account/2fa/setup", true, true, post_2fa_setup});
  r.push_back({"POST", "account/2fa/enable", true, true, post_2fa_enable});
  r.push_back({"POST", "account/2fa/disable", true, true, post_2fa_disable});
  r.push_back({"GET", "me", true, false, get_me});
  r.push_back({"GET", "devices", true, false, get_devices});
  r.push_back({"POST", "devices/{}/revoke", true, true, post_revoke});
}

}  // namespace orvel::devserver
