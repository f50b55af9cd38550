/*
 * Reads the JSON state through tolerant helpers and keeps it on disk from a background thread.
 * Requests change `root` while holding `mutex`, then call changed(), which only sets a flag and
 * wakes save_loop(); after a pause save_pending() turns the tree into text and writes it. Blob
 * contents skip that path: keep_blob() writes each to its own file at once, and load() reads them
 * back before the thread starts. The owned_ index mirrors the accounts' size tables, so both must
 * change together.
 */
#include "devserver/state.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "core/client/sha256.hpp"
#include "core/json/object.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/text/text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_layer.hpp"
#include "platform/file_read.hpp"

namespace orvel::devserver {

namespace {
// A shared null, so that member() can return a reference even when nothing is found.
const json::Value kNull;
constexpr std::string_view kStateFile = "state.json";
// How long after a change the state is written: the changes of that moment
// go together in one write.
constexpr std::chrono::milliseconds kSavePause{500};
}  // namespace

// The result refers into `v` or to kNull, so it holds only while `v` lives and that member stays
// in place.
const json::Value& member(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return kNull;
  auto it = v.find(key);
  return it == v.end() ? kNull : *it;
}

std::string text_of(const json::Value& v, std::string_view key) {
  const auto& m = member(v, key);
  return m.is_string() ? m.get_ref<const std::string&>() : std::string();
}

std::optional<std::string> opt_text_of(const json::Value& v, std::string_view key) {
  const auto& m = member(v, key);
  if (!m.is_string()) return std::nullopt;
  return m.get_ref<const std::string&>();
}

std::int64_t int_of(const json::Value& v, std::string_view key, std::int64_t fallback) {
  return opt_int_of(v, key).value_or(fallback);
}

std::optional<std::int64_t> opt_int_of(const json::Value& v, std::string_view key) {
  return as_int(member(v, key));
}

// Fractions are refused, even 5.0, and so is an unsigned value past INT64_MAX: 9223372036854775808
// gives none instead of wrapping to a negative number.
std::optional<std::int64_t> as_int(const json::Value& m) {
  if (m.is_number_integer()) {
    if (m.is_number_unsigned() && m.get_ref<const json::Value::number_unsigned_t&>() > INT64_MAX)
      return std::nullopt;
    return m.is_number_unsigned()
               ? static_cast<std::int64_t>(m.get_ref<const json::Value::number_unsigned_t&>())
               : m.get_ref<const json::Value::number_integer_t&>();
  }
  return std::nullopt;
}

bool bool_of(const json::Value& v, std::string_view key) {
  const auto& m = member(v, key);
  return m.is_boolean() && m.get_ref<const bool&>();
}

json::Value opt(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(); }
json::Value opt(const std::optional<std::int64_t>& n) {
  return n ? json::Value(*n) : json::Value();
}

// The four sections exist before load() runs, so one missing from the file stays an empty object.
// The saver starts last, when nothing else touches `root`.
Store::Store(std::optional<std::filesystem::path> data_dir) : dir_(std::move(data_dir)) {
  root = json::Value::object();
  root["next"] = json::Value::object();
  root["accounts"] = json::Value::object();
  root["tokens"] = json::Value::object();
  root["market"] = json::Value::object();
  if (!dir_) return;
  load();
  saver_ = std::thread([this] { save_loop(); });
}

std::int64_t Store::now() const {
  if (fixed_now) return *fixed_now;
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Ids count from 1 for each kind: the first call returns 1 and stores 2. The counters are part of
// `root`, so they are saved with the accounts.
std::int64_t Store::next_id(std::string_view kind) {
  json::Value& next = root["next"];
  std::int64_t id = int_of(next, kind, 1);
  next[std::string(kind)] = id + 1;
  return id;
}

json::Value* Store::account(std::int64_t id) {
  auto& all = accounts();
  auto it = all.find(std::to_string(id));
  return it == all.end() ? nullptr : &*it;
}

// Goes through the accounts one by one. An empty login is turned away first, because a missing
// name or e-mail reads as empty text and would match it.
json::Value* Store::account_by_login(std::string_view login) {
  std::string wanted = text::to_lower(login);
  if (wanted.empty()) return nullptr;
  for (auto& [id, a] : accounts().items()) {
    (void)id;
    if (text::to_lower(text_of(a, "name")) == wanted ||
        text::to_lower(text_of(a, "email")) == wanted)
      return &a;
  }
  return nullptr;
}

// The disk comes first: when the write fails, the map is left as it was and the caller gets false.
bool Store::keep_blob(bool market, const std::string& sha, Bytes bytes) {
  if (dir_) {
    auto folder = *dir_ / (market ? "market-blobs" : "blobs");
    if (!platform::make_dirs(folder, 0700) ||
        !platform::write_file_atomic(folder / sha, *bytes, {.sync_folder = false, .mode = 0600}))
      return false;
  }
  (market ? market_blobs : blobs)[sha] = std::move(bytes);
  return true;
}

std::optional<std::uint64_t> OwnedBlobs::size_of(const std::string& sha) const {
  auto it = sizes.find(sha);
  if (it == sizes.end()) return std::nullopt;
  return it->second;
}

namespace {
// A negative or unreadable size counts as 0; cast directly, -1 would become a huge unsigned
// number.
std::uint64_t size_value(const json::Value& size) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(as_int(size).value_or(0), 0));
}
}  // namespace

// Rebuilds the index when its count differs from the member's, which also covers the first use
// after a start. The reference stays good while other accounts are added, since a std::map does
// not move its elements.
OwnedBlobs& Store::owned_index(const json::Value& account, std::string_view kind) {
  const json::Value& sizes = member(account, kind);
  OwnedBlobs& index = owned_[{int_of(account, "id"), std::string(kind)}];
  const std::size_t count = sizes.is_object() ? sizes.size() : 0;
  if (index.sizes.size() != count) {
    index = OwnedBlobs{};
    for (const auto& [sha, size] : sizes.items()) {
      index.sizes[sha] = size_value(size);
      index.bytes += size_value(size);
    }
  }
  return index;
}

const OwnedBlobs& Store::owned(const json::Value& account, std::string_view kind) {
  return owned_index(account, kind);
}

void Store::own(json::Value& account, std::string_view kind, const std::string& sha,
                std::uint64_t size) {
  // Fetched before the member changes; afterwards the counts would differ and force a rebuild.
  OwnedBlobs& index = owned_index(account, kind);
  json::Value& sizes = account[std::string(kind)];
  if (!sizes.is_object()) sizes = json::Value::object();
  auto [it, added] = index.sizes.try_emplace(sha, size);
  // A digest new to the index is new to the member too, so it is appended without a search. For a
  // known one the old size leaves the sum first: with 300 in total, going from 100 to 40 gives
  // 200, then 240.
  if (added) {
    json::append_member(sizes, sha, size);
  } else {
    index.bytes -= it->second;
    it->second = size;
    sizes[sha] = size;
  }
  index.bytes += size;
}

void Store::disown(json::Value& account, std::string_view kind, const std::string& sha) {
  OwnedBlobs& index = owned_index(account, kind);
  auto it = index.sizes.find(sha);
  if (it == index.sizes.end()) return;
  index.bytes -= it->second;
  index.sizes.erase(it);
  account[std::string(kind)].erase(sha);
}

// The saver is joined before flush(), so a change it left waiting is written here. Without a data
// folder no thread was started and there is nothing to do.
Store::~Store() {
  if (!saver_.joinable()) return;
  {
    // Set under the lock, or the saver could test the flag, miss the wake-up and sleep on while
    // join() waits.
    std::lock_guard lock(save_lock_);
    stopping_ = true;
  }
  save_wake_.notify_all();
  saver_.join();
  flush();
}

void Store::changed() {
  if (!dir_) return;
  {
    std::lock_guard lock(save_lock_);
    pending_ = true;
  }
  save_wake_.notify_all();
}

void Store::flush() {
  if (dir_) save_pending();
}

bool Store::save_pending() {
  // One writer at a time, so an older text never replaces a newer one.
  std::lock_guard writing(write_lock_);
  std::string text;
  {
    // `mutex` is held only while the text is made; requests go on during the slower disk write.
    std::lock_guard state(mutex);
    {
      std::lock_guard lock(save_lock_);
      if (!pending_) return false;
      // A change after this point is not in the text: it asks again.
      pending_ = false;
    }
    text = json::write(root, json::Layout::Pretty2);
  }
  auto r = platform::make_dirs(*dir_, 0700);
  if (r)
    r = platform::write_file_atomic(*dir_ / kStateFile, text, {.sync_folder = true, .mode = 0600});
  if (!r) std::cerr << "devserver: cannot save state: " << r.error().message() << "\n";
  return true;
}

void Store::save_loop() {
  // Writing the whole state costs more as it grows: the wait after a save
  // grows with it, so that saving never holds the state for long.
  std::chrono::steady_clock::duration pause = kSavePause;
  std::unique_lock lock(save_lock_);
  for (;;) {
    save_wake_.wait(lock, [&] { return pending_ || stopping_; });
    // Only stopping ends this pause early; further changes just join the coming write. Returning
    // without a save is fine, as the destructor flushes.
    if (save_wake_.wait_for(lock, pause, [&] { return stopping_; })) return;
    // save_pending() takes save_lock_ itself, after `mutex`, so holding it here would deadlock.
    lock.unlock();
    const auto began = std::chrono::steady_clock::now();
    save_pending();
    // A save of 50 ms keeps the 500 ms pause, as 4 × 50 is less; one of 300 ms makes the next
    // pause 1200 ms.
    pause = std::max<std::chrono::steady_clock::duration>(
        kSavePause, 4 * (std::chrono::steady_clock::now() - began));
    lock.lock();
  }
}

void Store::load() {
  auto text = platform::read_file(*dir_ / kStateFile);
  if (!text) return;  // a first start
  auto v = json::parse(*text);
  if (!v || !v->is_object()) {
    std::cerr << "devserver: " << (*dir_ / kStateFile).string()
              << " is not a state file; starting empty\n";
    return;
  }
  for (const char* key : {"next", "accounts", "tokens", "market"})
    if (member(*v, key).is_object()) root[key] = (*v)[key];
  for (bool market : {false, true}) {
    auto folder = *dir_ / (market ? "market-blobs" : "blobs");
    // With an error code, a folder that does not exist yet gives an empty loop instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      std::string name = entry.path().filename().string();
      if (!client::is_sha256_hex(name)) continue;  // temporary files and strays
      auto bytes = platform::read_file(entry.path());
      // The name must be the digest of the content, so a file cut short or altered is not loaded.
      if (bytes && client::sha256_hex(*bytes) == name)
        (market ? market_blobs : blobs)[name] =
            std::make_shared<const std::string>(std::move(*bytes));
    }
  }
}

}  // namespace orvel::devserver
