#pragma once
// The changes between two snapshots of one client's settings, in a fixed
// order; what a saved version records on top of the one before it.
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/changes/change.hpp"
#include "core/client/entry.hpp"
#include "core/json/value.hpp"

namespace orvel::changes {

struct Snapshot {
  std::span<const client::Entry> files;
  // The bytes of one file of this side (asked for the options file only);
  // none when they are not available. An empty function answers none.
  std::function<std::optional<std::string>(const client::Entry&)> read;
};

// Never fails; each side's read is called at most once.
std::vector<Change> diff_snapshots(const Snapshot& old_side, const Snapshot& new_side);

// The options file of a side as an object; none when there is no entry, no
// bytes, or bytes that are not a JSON object.
std::optional<json::Value> load_options_object(const Snapshot& side,
                                               const client::Entry* options_entry);
// "hotkeyOptions"/"currentHotkeySetName" where it is a string.
std::optional<std::string> current_hotkey_set(const json::Value& options);
// The members of "hotkeyOptions"/"hotkeySets", pointing into `options`.
std::map<std::string, const json::Value*> hotkey_sets(const json::Value& options);

}  // namespace orvel::changes
