#pragma once
// The JSON forms of the records the backup engine keeps between runs. They
// outlive the process, so writers and readers must agree across versions:
// members in fixed order, unknown members skipped, object or array form read.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/entry.hpp"
#include "core/json/access.hpp"
#include "core/json/value.hpp"

namespace orvel::client {

struct Synced {
  std::string version;  // the server's version id, as text
  std::vector<Entry> files;
};

struct ShotState {
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::optional<std::string> sha256;
  bool up = false;
  std::optional<std::string> reject;
};

struct Journal {
  std::filesystem::path root;
  std::int64_t at = 0;
  std::vector<std::string> created;
  std::vector<std::string> replaced;
  std::vector<std::string> deleted;
  // The folders below the root that the step itself made (relative,
  // '/'-separated, outermost first): the only ones undo may take away. A
  // journal from before this member holds none.
  std::vector<std::string> made_folders = {};
  // The SHA-256 of each file as it was before the step (replaced and
  // deleted paths) and as the step left it (created and replaced paths):
  // what recovery tells the step's own files by from anyone's later write.
  // A journal from before these members holds none, and recovery then
  // takes every file for the step's own.
  std::map<std::string, std::string> before = {};
  std::map<std::string, std::string> after = {};
};

json::Read<Category> read_category(const json::Value& v);

// "compare" is left out when absent, never written as null.
json::Value entry_to_json(const Entry& entry);
json::Read<Entry> read_entry(const json::Value& v);

json::Value synced_to_value(const Synced& synced);
// Two-space pretty text, no final line feed.
std::string synced_to_json(const Synced& synced);
json::Read<Synced> read_synced(const json::Value& v);

json::Value shot_state_to_json(const ShotState& shot);
json::Read<ShotState> read_shot_state(const json::Value& v);

// Fails only when the root is not valid UTF-8. "made_folders", "before"
// and "after" follow the five keys every reader knows, each only when it
// holds something, so older readers skip them and a journal without them
// reads as before.
std::expected<std::string, json::Error> journal_to_json(const Journal& journal);
json::Read<Journal> read_journal(const json::Value& v);

// A map of text to text as a JSON object, keys in byte order.
json::Read<std::map<std::string, std::string>> read_text_map(const json::Value& v);
json::Value text_map_value(const std::map<std::string, std::string>& map);

// Parses a state file's text so that a key given twice is refused, then reads
// it with `reader`.
template <class T>
json::Read<T> parse_record(std::string_view text, json::Read<T> (*reader)(const json::Value&));

json::Read<Synced> parse_synced(std::string_view text);
json::Read<Journal> parse_journal(std::string_view text);

}  // namespace orvel::client
