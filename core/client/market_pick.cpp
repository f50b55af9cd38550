/*
 * Makes market items out of a client folder and fits such items back into one. build_pick reads
 * the chosen parts, leaves personal option keys out and moves the character's files to a neutral
 * folder. apply_pick goes the other way: it merges the options into the local ones and copies the
 * neutral files to each requested character. It writes nothing to the client and returns the
 * resulting files. Both directions stop at the first error and return no partial list.
 */
#include "core/client/market_pick.hpp"

#include <algorithm>
#include <functional>

#include "core/client/category.hpp"
#include "core/client/options.hpp"
#include "core/client/options_keys.hpp"
#include "core/client/scan.hpp"
#include "core/json/record.hpp"
#include "platform/file_read.hpp"
#include "platform/file_stat.hpp"

namespace orvel::client {

json::Read<MarketPart> read_market_part(const json::Value& v) {
  auto i = json::read_word(v, kMarketPartWords);
  if (!i) return std::unexpected(i.error());
  return static_cast<MarketPart>(*i);
}

json::Read<MarketPartSet> read_market_part_set(const json::Value& v) {
  auto list = json::read_list<MarketPart>(v, read_market_part);
  if (!list) return std::unexpected(list.error());
  MarketPartSet set;
  for (MarketPart p : *list) set.insert(p);
  return set;
}

json::Value market_part_set_to_json(MarketPartSet parts) {
  json::Value out = json::Value::array();
  for (MarketPart p : parts.list()) out.push_back(std::string(market_part_word(p)));
  return out;
}

namespace {

using json::field;
using json::Presence;

// Only "parts" must be present. An empty hotkey_sets means no filtering by set, and character
// matters only when the Characters part is picked, where build_pick checks it.
const json::Field<Pick> kPickFields[] = {
    field<&Pick::parts, read_market_part_set>("parts", Presence::Required),
    field<&Pick::hotkey_sets, json::read_strings>("hotkey_sets", Presence::Defaulted),
    field<&Pick::character, json::read_opt_string>("character", Presence::Defaulted),
};
const json::RecordSpec<Pick> kPick{"struct Pick", kPickFields};

const json::Field<ApplyOptions> kApplyFields[] = {
    field<&ApplyOptions::replace_sets, json::read_bool>("replace_sets", Presence::Defaulted),
    field<&ApplyOptions::keep_markers, json::read_bool>("keep_markers", Presence::Defaulted),
    field<&ApplyOptions::characters, json::read_strings>("characters", Presence::Defaulted),
};
const json::RecordSpec<ApplyOptions> kApply{"struct ApplyOptions", kApplyFields};

// A market item holds at most 200 MiB in all; no one file of it is read past that.
constexpr std::size_t kMaxItemFileBytes = std::size_t{200} << 20;
constexpr std::string_view kNeutralCharacter = "characterdata/0/";

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Replaces the member in its place, or appends it.
void put(json::Value& object, const std::string& key, json::Value value) {
  object[key] = std::move(value);
}

// item_path both filters and renames: none skips the file before it is read, and text becomes its
// path in the item. The first unreadable file ends the call with files already added to out, so
// callers must drop the whole list on an error.
std::expected<void, CoreError> read_listed(
    Category category, const std::filesystem::path& client_dir, std::vector<ItemFile>& out,
    const std::function<std::optional<std::string>(const LocalFile&)>& item_path) {
  for (const auto& f : list_client_files(client_dir, category)) {
    auto path = item_path(f);
    if (!path) continue;
    const auto full = f.full(client_dir);
    auto bytes = platform::read_file(full, kMaxItemFileBytes);
    if (!bytes) return std::unexpected(CoreError::io(full, bytes.error()));
    out.push_back(ItemFile{std::move(*path), std::move(*bytes)});
  }
  return {};
}

// Builds the options file of an item from the local one. A client without that file is an error
// here, unlike in applied_options, because there is nothing to share.
std::expected<ItemFile, CoreError> picked_options(const std::filesystem::path& client_dir,
                                                  const Pick& pick) {
  auto read = read_client_options(client_dir);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read)
    return std::unexpected(CoreError::message("o cliente ainda não tem clientoptions.json"));
  const json::Value& local = **read;

  json::Value out = json::Value::object();
  // Held apart from out, as a copy, because its sets may still be filtered after the loop.
  std::optional<json::Value> hotkeys;
  for (const auto& [key, value] : local.items()) {
    if (is_personal_key(key)) continue;
    if (key == "hotkeyOptions") {
      if (!pick.parts.contains(MarketPart::Hotkeys)) continue;
      if (!value.is_object())
        return std::unexpected(CoreError::message("hotkeyOptions não é um objeto"));
      hotkeys = value;
      continue;
    }
    // Without the Options part the other members are dropped, so a pick of hotkeys alone carries
    // at most "hotkeyOptions".
    if (pick.parts.contains(MarketPart::Options)) json::append_member(out, key, value);
  }

  if (hotkeys && !pick.hotkey_sets.empty()) {
    json::Value kept = json::Value::object();
    auto sets = hotkeys->find("hotkeySets");
    if (sets != hotkeys->end() && sets->is_object())
      for (const auto& [name, set] : sets->items())
        if (std::find(pick.hotkey_sets.begin(), pick.hotkey_sets.end(), name) !=
            pick.hotkey_sets.end())
          json::append_member(kept, name, set);  // the parsed object's keys are unique
    // Chosen names that do not exist here are passed over as long as one does; only when none is
    // found does the pick fail. This also guarantees a first key for the fallback below.
    if (kept.empty())
      return std::unexpected(
          CoreError::message("nenhum conjunto de hotkeys escolhido existe aqui"));
    auto current = hotkeys->find("currentHotkeySetName");
    // The current set must be one of those kept, or the item would name a set it does not carry.
    // If only "Knight" is kept while the current name is "Druid", the name becomes "Knight". With
    // several kept, the first in the local object's order is used, not the first in the pick.
    bool names_kept = current != hotkeys->end() && current->is_string() &&
                      kept.contains(current->get_ref<const std::string&>());
    if (!names_kept) put(*hotkeys, "currentHotkeySetName", kept.items().begin().key());
    // This must come last, since kept is moved away and the line before still reads its first key.
    put(*hotkeys, "hotkeySets", std::move(kept));
  }
  if (hotkeys) out["hotkeyOptions"] = std::move(*hotkeys);

  auto text = options_to_pretty_json_capped(sort_keys(std::move(out)));
  if (!text) return std::unexpected(std::move(text.error()));
  return ItemFile{std::string(kOptionsPath), std::move(*text)};
}

// Incoming sets join the local ones; a name already taken gets " (2)", " (3)"…
// unless the user asked to replace sets of the same name.
json::Value merge_sets(const json::Value& local_hotkeys, const json::Value& incoming_sets,
                       bool replace) {
  // Starts from a copy of the local sets, or from none when they are missing or not an object, so
  // the local value stays unchanged until the caller stores the result.
  json::Value sets = json::Value::object();
  auto local_sets = local_hotkeys.find("hotkeySets");
  if (local_sets != local_hotkeys.end() && local_sets->is_object()) sets = *local_sets;
  for (const auto& [name, set] : incoming_sets.items()) {
    std::string target = name;
    if (!replace && sets.contains(name)) {
      // With "Main" and "Main (2)" taken, an incoming "Main" becomes "Main (3)". The test is
      // against the growing result, so incoming sets cannot overwrite each other's new names
      // either.
      for (unsigned n = 2;; ++n) {
        target = name + " (" + std::to_string(n) + ")";
        if (!sets.contains(target)) break;
      }
    }
    sets[target] = set;
  }
  return sort_keys(std::move(sets));
}

// Lays the incoming options over the local ones: members found only locally stay, and other
// incoming members replace theirs whole, except for hotkeys.
std::expected<std::string, CoreError> applied_options(const std::filesystem::path& client_dir,
                                                      std::string_view bytes,
                                                      const ApplyOptions& how) {
  auto incoming = parse_options(bytes);
  if (!incoming) return std::unexpected(std::move(incoming.error()));
  auto read = read_client_options(client_dir);
  if (!read) return std::unexpected(std::move(read.error()));
  // A client that has no options file yet starts from an empty object; a file that fails to read
  // has already ended the call, so it is never treated as empty.
  json::Value local = *read ? std::move(**read) : json::Value::object();

  for (const auto& [key, value] : incoming->items()) {
    // Personal keys are filtered here too, whatever the item contains, so the local values of
    // those keys survive.
    if (is_personal_key(key)) continue;
    if (key == "hotkeyOptions") {
      auto sets = value.is_object() ? value.find("hotkeySets") : value.end();
      // Without a usable object of sets there is nothing to merge, and the local hotkeys stay as
      // they are.
      if (!value.is_object() || sets == value.end() || !sets->is_object()) continue;
      auto mine = local.find("hotkeyOptions");
      if (mine != local.end() && mine->is_object()) {
        // Only the sets change; the local current set name and the other hotkey members are kept.
        put(*mine, "hotkeySets", merge_sets(*mine, *sets, how.replace_sets));
      } else {
        // With no local hotkeys object to merge into, the incoming one is taken whole, its current
        // set name included.
        put(local, key, value);
      }
      continue;
    }
    put(local, key, value);
  }
  return options_to_pretty_json_capped(sort_keys(std::move(local)), bytes.size());
}

bool has_local_markers(const std::filesystem::path& client_dir) {
  // A failed stat or a folder of that name counts as no markers, and the incoming file is then
  // kept.
  auto st = platform::stat_path(client_dir / kMarkersPath);
  return st && st->is_file;
}

}  // namespace

json::Read<Pick> read_pick(const json::Value& v) { return json::read_record(v, kPick); }
json::Read<ApplyOptions> read_apply_options(const json::Value& v) {
  return json::read_record(v, kApply);
}

std::vector<std::string> hotkey_set_names(const std::filesystem::path& client_dir) {
  auto read = read_client_options(client_dir);
  // A failed read and a missing file both give an empty list, so a caller cannot tell them from a
  // client without sets.
  if (!read || !*read) return {};
  const json::Value& hotkeys = json::member_or_null(**read, "hotkeyOptions");
  const json::Value& sets = json::member_or_null(hotkeys, "hotkeySets");
  std::vector<std::string> names;
  if (sets.is_object())
    for (const auto& [name, set] : sets.items()) names.push_back(name);
  return names;
}

std::expected<std::vector<ItemFile>, CoreError> build_pick(const std::filesystem::path& client_dir,
                                                           const Pick& pick) {
  std::vector<ItemFile> out;
  // Both parts live in the same file, so picking either or both adds a single options file.
  if (pick.parts.contains(MarketPart::Hotkeys) || pick.parts.contains(MarketPart::Options)) {
    auto options = picked_options(client_dir, pick);
    if (!options) return std::unexpected(std::move(options.error()));
    out.push_back(std::move(*options));
  }
  if (pick.parts.contains(MarketPart::Characters)) {
    // The id becomes part of a path prefix, so anything but digits is refused before use.
    if (!pick.character || !all_ascii_digits(*pick.character))
      return std::unexpected(CoreError::message("escolha o personagem"));
    // The trailing '/' keeps character 12 from also matching the files of 123. For character 12,
    // "characterdata/12/a.json" enters the item as "characterdata/0/a.json", without the local id.
    const std::string folder = "characterdata/" + *pick.character + "/";
    auto read = read_listed(Category::Characters, client_dir, out,
                            [&](const LocalFile& f) -> std::optional<std::string> {
                              if (!f.path.starts_with(folder)) return std::nullopt;
                              std::string_view name =
                                  std::string_view(f.path).substr(folder.size());
                              if (name.empty() || name.find('/') != std::string_view::npos)
                                return std::nullopt;
                              return std::string(kNeutralCharacter) + std::string(name);
                            });
    if (!read) return std::unexpected(std::move(read.error()));
  }
  if (pick.parts.contains(MarketPart::Minimap)) {
    auto read =
        read_listed(Category::Minimap, client_dir, out,
                    [](const LocalFile& f) -> std::optional<std::string> { return f.path; });
    if (!read) return std::unexpected(std::move(read.error()));
  }
  // Orders by path, so the result does not depend on the listing order: character files, then
  // "conf/", then "minimap/".
  std::stable_sort(out.begin(), out.end(),
                   [](const ItemFile& a, const ItemFile& b) { return a.path < b.path; });
  return out;
}

std::expected<std::vector<ItemFile>, CoreError> apply_pick(const std::filesystem::path& client_dir,
                                                           std::span<const ItemFile> files,
                                                           const ApplyOptions& how) {
  std::vector<ItemFile> out;
  // Unset until the markers file comes up, so the disk is asked at most once, and not at all if it
  // never does.
  std::optional<bool> markers_here;
  for (const auto& file : files) {
    if (file.path == kOptionsPath) {
      auto merged = applied_options(client_dir, file.content, how);
      if (!merged) return std::unexpected(std::move(merged.error()));
      out.push_back(ItemFile{file.path, std::move(*merged)});
    } else if (file.path.starts_with(kNeutralCharacter)) {
      std::string_view name = std::string_view(file.path).substr(kNeutralCharacter.size());
      // Every path made here must itself be a character file: "..", a
      // character id such as "../x" or a name with a '/' never leaves its folder.
      for (const auto& character : how.characters) {
        std::string path = "characterdata/" + character + "/" + std::string(name);
        if (category_of(path) == Category::Characters)
          out.push_back(ItemFile{std::move(path), file.content, file.staged});
      }
    } else if (category_of(file.path) == Category::Minimap) {
      if (how.keep_markers && file.path == kMarkersPath) {
        if (!markers_here) markers_here = has_local_markers(client_dir);
        if (*markers_here) continue;
      }
      out.push_back(file);
    }
  }
  // Files that fit no branch are left out without an error, as are kept markers and refused
  // character paths; only an entirely empty result is reported.
  if (out.empty()) return std::unexpected(CoreError::message("nada para aplicar"));
  return out;
}

}  // namespace orvel::client
