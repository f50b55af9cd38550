#pragma once
// Builds client options files (hotkey sets with buttons and key maps) and the
// snapshots that carry them, for the comparison and change-line tests.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/changes/snapshot_diff.hpp"
#include "core/client/entry.hpp"
#include "core/json/value.hpp"

namespace orvel::fixtures {

class HotkeySetBuilder {
 public:
  // An action-bar mapping with any "actionsetting" (null leaves it out).
  HotkeySetBuilder& button(std::int64_t bar, std::int64_t button, json::Value setting);
  HotkeySetBuilder& say(std::int64_t bar, std::int64_t button, std::string text, bool send = false);
  HotkeySetBuilder& use(std::int64_t bar, std::int64_t button, std::int64_t item,
                        std::string how = "");
  HotkeySetBuilder& equip(std::int64_t bar, std::int64_t button, std::int64_t item);
  HotkeySetBuilder& command(std::int64_t bar, std::int64_t button, std::string action);
  // A key-map entry bound to a client command.
  HotkeySetBuilder& key(bool chat_on, std::string sequence, std::string action);
  HotkeySetBuilder& key_setting(bool chat_on, std::string sequence, json::Value setting);
  // Any other member of the set.
  HotkeySetBuilder& extra(std::string name, json::Value v);
  json::Value build() const;

 private:
  json::Value mappings_ = json::Value::array();
  json::Value chat_off_ = json::Value::array();
  json::Value chat_on_ = json::Value::array();
  json::Value extra_ = json::Value::object();
};

class OptionsBuilder {
 public:
  OptionsBuilder& option(std::string key, json::Value v);
  OptionsBuilder& active(std::string set_name);
  HotkeySetBuilder& set(const std::string& name);  // created on first use, in call order
  OptionsBuilder& section(std::string name, json::Value v);
  json::Value build() const;
  std::string bytes() const;  // the four-space layout the client files have

 private:
  json::Value options_ = json::Value::object();
  std::optional<std::string> active_;
  std::deque<std::pair<std::string, HotkeySetBuilder>> sets_;  // stable references
  json::Value sections_ = json::Value::object();
};

// One side of a comparison; owns its entries and options bytes.
class SnapshotBuilder {
 public:
  // The options file with its digest; `compare` set when given.
  SnapshotBuilder& options(const OptionsBuilder& o,
                           std::optional<std::string> compare = std::nullopt);
  SnapshotBuilder& options_bytes(std::string bytes,
                                 std::optional<std::string> compare = std::nullopt);
  // A file whose content is named by `content` (digested to its sha256).
  SnapshotBuilder& file(std::string path, client::Category category, std::string content = "x");
  // How many times the comparison asked this side for bytes.
  int reads() const { return *reads_; }
  changes::Snapshot snapshot() const;
  std::vector<client::Entry> files;

 private:
  std::optional<std::string> options_bytes_;
  std::shared_ptr<int> reads_ = std::make_shared<int>(0);
};

client::Category category_of(const std::string& path);

}  // namespace orvel::fixtures
