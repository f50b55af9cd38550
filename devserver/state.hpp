#pragma once
// The server's whole state: one JSON tree (accounts, tokens, market) plus the
// blob contents, guarded by one mutex. The tree is what --data saves, so a
// restarted server keeps its accounts; blob contents go to files of their own.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/json/value.hpp"

namespace orvel::devserver {

using Bytes = std::shared_ptr<const std::string>;

// A message the server "sent" by e-mail; tests read these instead of a mailbox.
struct Mail {
  std::string to, login, code, lang;
};

// Readers that never throw: a member of the wrong kind reads as the default.
const json::Value& member(const json::Value& v, std::string_view key);
std::string text_of(const json::Value& v, std::string_view key);
std::optional<std::string> opt_text_of(const json::Value& v, std::string_view key);
std::int64_t int_of(const json::Value& v, std::string_view key, std::int64_t fallback = 0);
std::optional<std::int64_t> opt_int_of(const json::Value& v, std::string_view key);
bool bool_of(const json::Value& v, std::string_view key);
// The value itself as a signed 64-bit integer, when it is one.
std::optional<std::int64_t> as_int(const json::Value& v);
json::Value opt(const std::optional<std::string>& t);
json::Value opt(const std::optional<std::int64_t>& n);

// What one account owns of a content store: one of its members "blobs",
// "shot_blobs" and "market_blobs" (digest → size in bytes), indexed. The
// member itself is searched key by key, which a save of thousands of files,
// each looked up, cannot afford.
struct OwnedBlobs {
  std::unordered_map<std::string, std::uint64_t> sizes;
  std::uint64_t bytes = 0;  // their sum
  bool contains(const std::string& sha) const { return sizes.contains(sha); }
  std::optional<std::uint64_t> size_of(const std::string& sha) const;
};

class Store {
 public:
  explicit Store(std::optional<std::filesystem::path> data_dir);
  ~Store();  // saves what is not saved yet
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  std::mutex mutex;  // held for a whole request's work on the state
  json::Value root;
  // Looked up once per file of a save: hashed, not ordered.
  std::unordered_map<std::string, Bytes> blobs;         // account blobs and screenshots, by digest
  std::unordered_map<std::string, Bytes> market_blobs;  // the market's own store
  std::vector<Mail> outbox;
  std::optional<std::int64_t> fixed_now;
  bool storage_available = true;
  std::size_t versions_page = 50;                          // Options::versions_page
  std::uint64_t max_blob = 0, max_shot = 0, max_item = 0;  // the Options' upload limits

  std::int64_t now() const;
  std::int64_t next_id(std::string_view kind);

  json::Value& accounts() { return root["accounts"]; }
  json::Value* account(std::int64_t id);
  json::Value* account_by_login(std::string_view login);  // name or e-mail, any case

  // Puts a blob's content in memory and, with a data folder, on disk.
  bool keep_blob(bool market, const std::string& sha, Bytes bytes);

  // The account's member `kind` ("blobs", "shot_blobs", "market_blobs") as
  // an index. Changes to the member go through own() and disown(), which
  // keep the two alike; a member changed behind them (a different count)
  // is indexed again.
  const OwnedBlobs& owned(const json::Value& account, std::string_view kind);
  void own(json::Value& account, std::string_view kind, const std::string& sha, std::uint64_t size);
  void disown(json::Value& account, std::string_view kind, const std::string& sha);

  // Called, without `mutex`, after a request changed the state. With a data
  // folder the saver thread writes the state a moment later, so a burst of
  // requests costs one write, never one each; without one nothing is done.
  void changed();
  // Writes a change not saved yet, now: the server is stopping.
  void flush();

 private:
  void load();
  OwnedBlobs& owned_index(const json::Value& account, std::string_view kind);
  void save_loop();
  // Writes the state when a change waits; false when none did.
  bool save_pending();
  std::optional<std::filesystem::path> dir_;
  // By account id and member name.
  std::map<std::pair<std::int64_t, std::string>, OwnedBlobs, std::less<>> owned_;

  // The saver. Lock order: `mutex`, then `save_lock_`; the write itself
  // runs under `write_lock_` alone.
  std::mutex save_lock_;
  std::condition_variable save_wake_;
  bool pending_ = false;
  bool stopping_ = false;
  std::mutex write_lock_;
  std::thread saver_;
};

}  // namespace orvel::devserver
