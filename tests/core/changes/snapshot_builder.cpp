/*
 * Assembles the JSON of an options file and the file entries of a snapshot from short chained
 * calls. Buttons and keys collect in arrays inside a hotkey set, the options builder joins its
 * sets with the options and other sections, and the snapshot builder stores the resulting bytes
 * with their size and digest. Nothing is assembled until build() or bytes() runs, so an options
 * builder has to be filled before it is handed to a snapshot builder. The snapshot answers reads
 * with the stored bytes and counts them.
 */
#include "snapshot_builder.hpp"

#include "core/client/sha256.hpp"
#include "core/json/write.hpp"

namespace orvel::fixtures {

using json::Value;

// The other button helpers end here after making their setting object. Mappings are appended
// without looking for an earlier one at the same position, so tests can create duplicates.
HotkeySetBuilder& HotkeySetBuilder::button(std::int64_t bar, std::int64_t button, Value setting) {
  Value m = Value::object();
  m["actionBar"] = bar;
  m["actionButton"] = button;
  if (!setting.is_null()) m["actionsetting"] = std::move(setting);
  mappings_.push_back(std::move(m));
  return *this;
}

HotkeySetBuilder& HotkeySetBuilder::say(std::int64_t bar, std::int64_t b, std::string text,
                                        bool send) {
  Value s = Value::object();
  s["chatText"] = std::move(text);
  // Written even when false, unlike useType below, which is left out when empty.
  s["sendAutomatically"] = send;
  return button(bar, b, std::move(s));
}

HotkeySetBuilder& HotkeySetBuilder::use(std::int64_t bar, std::int64_t b, std::int64_t item,
                                        std::string how) {
  Value s = Value::object();
  s["useObject"] = item;
  if (!how.empty()) s["useType"] = std::move(how);
  return button(bar, b, std::move(s));
}

HotkeySetBuilder& HotkeySetBuilder::equip(std::int64_t bar, std::int64_t b, std::int64_t item) {
  Value s = Value::object();
  s["equipItem"] = item;
  return button(bar, b, std::move(s));
}

HotkeySetBuilder& HotkeySetBuilder::command(std::int64_t bar, std::int64_t b, std::string action) {
  Value s = Value::object();
  s["action"] = std::move(action);
  return button(bar, b, std::move(s));
}

HotkeySetBuilder& HotkeySetBuilder::key(bool chat_on, std::string sequence, std::string action) {
  Value s = Value::object();
  s["action"] = std::move(action);
  return key_setting(chat_on, std::move(sequence), std::move(s));
}

// The flag picks one of two separate lists, so the same key sequence can be bound once with chat
// on and once with chat off.
HotkeySetBuilder& HotkeySetBuilder::key_setting(bool chat_on, std::string sequence, Value setting) {
  Value k = Value::object();
  k["keysequence"] = std::move(sequence);
  if (!setting.is_null()) k["actionsetting"] = std::move(setting);
  (chat_on ? chat_on_ : chat_off_).push_back(std::move(k));
  return *this;
}

HotkeySetBuilder& HotkeySetBuilder::extra(std::string name, Value v) {
  extra_[std::move(name)] = std::move(v);
  return *this;
}

Value HotkeySetBuilder::build() const {
  Value set = Value::object();
  set["actionBarOptions"] = Value::object();
  set["actionBarOptions"]["mappings"] = mappings_;
  set["chatOff"] = chat_off_;
  set["chatOn"] = chat_on_;
  // Extras are copied last, so one named "chatOn", for example, would replace the key list written
  // above.
  for (const auto& [k, v] : extra_.items()) set[k] = v;
  return set;
}

OptionsBuilder& OptionsBuilder::option(std::string key, Value v) {
  options_[std::move(key)] = std::move(v);
  return *this;
}

OptionsBuilder& OptionsBuilder::active(std::string set_name) {
  active_ = std::move(set_name);
  return *this;
}

// Calling this again with the same name returns the existing builder, so later calls add to that
// set instead of starting a new one.
HotkeySetBuilder& OptionsBuilder::set(const std::string& name) {
  for (auto& [n, s] : sets_)
    if (n == name) return s;
  return sets_.emplace_back(name, HotkeySetBuilder{}).second;
}

OptionsBuilder& OptionsBuilder::section(std::string name, Value v) {
  sections_[std::move(name)] = std::move(v);
  return *this;
}

Value OptionsBuilder::build() const {
  Value root = Value::object();
  root["options"] = options_;
  Value hotkeys = Value::object();
  // Without a call to active() the member is absent, not null.
  if (active_) hotkeys["currentHotkeySetName"] = *active_;
  hotkeys["hotkeySets"] = Value::object();
  for (const auto& [name, set] : sets_) hotkeys["hotkeySets"][name] = set.build();
  root["hotkeyOptions"] = std::move(hotkeys);
  // Sections go in last and at the top level, beside "options" and "hotkeyOptions"; a section with
  // one of those names would replace it.
  for (const auto& [k, v] : sections_.items()) root[k] = v;
  return root;
}

std::string OptionsBuilder::bytes() const { return json::write(build(), json::Layout::Pretty4); }

// The prefixes include the slash, so a bare "minimap" does not match. Whatever matches no prefix
// counts as Options.
client::Category category_of(const std::string& path) {
  if (path.starts_with("characterdata/")) return client::Category::Characters;
  if (path.starts_with("minimap/")) return client::Category::Minimap;
  if (path.starts_with("screenshots/")) return client::Category::Screenshots;
  return client::Category::Options;
}

SnapshotBuilder& SnapshotBuilder::options(const OptionsBuilder& o,
                                          std::optional<std::string> compare) {
  return options_bytes(o.bytes(), std::move(compare));
}

// Takes the text as it is, which lets tests supply options that are not valid JSON. Call it once
// per builder: each call adds an entry, but one set of bytes is kept.
SnapshotBuilder& SnapshotBuilder::options_bytes(std::string bytes,
                                                std::optional<std::string> compare) {
  client::Entry e;
  e.category = client::Category::Options;
  e.path = "conf/clientoptions.json";
  // Size and digest have to be taken before the bytes are moved into the member below.
  e.size = bytes.size();
  e.sha256 = client::sha256_hex(bytes);
  e.compare = std::move(compare);
  files.push_back(std::move(e));
  options_bytes_ = std::move(bytes);
  return *this;
}

// The content is used for the size and digest and is then dropped, so equal content strings make
// files that compare as equal.
SnapshotBuilder& SnapshotBuilder::file(std::string path, client::Category category,
                                       std::string content) {
  client::Entry e;
  e.category = category;
  e.path = std::move(path);
  e.size = content.size();
  e.sha256 = client::sha256_hex(content);
  files.push_back(std::move(e));
  return *this;
}

// The reader captures copies instead of this, so it stays valid after the builder is gone. The
// counter is shared through its pointer, so reads made through the snapshot show up in the
// builder's reads(). The reader ignores which entry it is asked for and returns the options bytes,
// or nullopt when no options were given.
changes::Snapshot SnapshotBuilder::snapshot() const {
  auto bytes = options_bytes_;
  auto reads = reads_;
  return changes::Snapshot{files, [bytes, reads](const client::Entry&) {
                             ++*reads;
                             return bytes;
                           }};
}

}  // namespace orvel::fixtures
