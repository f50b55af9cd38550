#pragma once
// The server's whole state: one JSON tree (accounts, tokens, market) plus the
// blob contents, guarded by one mutex. The tree is what --data saves, so a
// restarted server keeps its accounts; blob contents go to files of their own.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

class Store {
 public:
  explicit Store(std::optional<std::filesystem::path> data_dir);

  std::mutex mutex;  // held for a whole request's work on the state
  json::Value root;
  std::map<std::string, Bytes> blobs;         // account blobs and screenshots, by digest
  std::map<std::string, Bytes> market_blobs;  // the market's own store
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

  // The state as text for saving, with a rising number so an older text
  // never overwrites a newer one.
  std::pair<std::uint64_t, std::string> snapshot();
  void save(std::uint64_t generation, const std::string& text);

 private:
  void load();
  std::optional<std::filesystem::path> dir_;
  std::uint64_t generation_ = 0;
  std::mutex save_mutex_;
  std::uint64_t saved_generation_ = 0;
};

}  // namespace orvel::devserver
