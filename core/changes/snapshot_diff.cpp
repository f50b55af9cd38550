/*
 * Compares two snapshots and lists what changed, as Change values in a fixed order: options,
 * hotkeys, other sections, characters, minimap, markers, screenshots. diff_snapshots indexes both
 * file lists by path, parses the options files only when they differ, and hands the results to one
 * diff function per area, which append to a shared vector. Most of them walk two sorted maps side
 * by side through for_each_key, which makes the output order repeatable. The maps hold pointers
 * into the snapshots and the parsed JSON, so those must outlive the comparison.
 */
#include "core/changes/snapshot_diff.hpp"

#include <set>
#include <string_view>
#include <utility>

#include "core/changes/action.hpp"
#include "core/changes/decimal.hpp"
#include "core/client/options.hpp"
#include "core/client/options_keys.hpp"
#include "core/json/equal.hpp"

namespace orvel::changes {

namespace {

using client::Entry;
using client::kMarkersPath;
using client::kOptionsPath;
using json::Value;

constexpr std::string_view kCharacterPrefix = "characterdata/";
constexpr std::string_view kMinimapPrefix = "minimap/Minimap_Color_";
constexpr std::string_view kMinimapSuffix = ".png";

// std::string orders by unsigned bytes, which is the UTF-8 text order.
using FileMap = std::map<std::string, const Entry*, std::less<>>;
using Members = std::map<std::string, const Value*, std::less<>>;

// Stores pointers into the span's entries, so the snapshot's files must stay in place while the
// map is used.
FileMap file_map(std::span<const Entry> files) {
  FileMap m;
  for (const auto& e : files) m[e.path] = &e;  // a later entry of the same path counts
  return m;
}

const Entry* find(const FileMap& m, std::string_view path) {
  auto it = m.find(path);
  return it == m.end() ? nullptr : it->second;
}

bool same_file(const Entry& a, const Entry& b) {
  // Differing hashes can still count as the same file when both entries carry a compare value and
  // the two match. If either lacks one, the hash alone decides.
  return a.sha256 == b.sha256 || (a.compare && b.compare && *a.compare == *b.compare);
}

// Anything other than an object yields an empty map, so a missing section is treated like one
// without keys. The values point into v.
Members members(const Value& v) {
  Members m;
  if (v.is_object())
    for (const auto& [k, member] : v.items()) m[k] = &member;
  return m;
}

// Visits every key of either ordered map once, in key order, with the value
// of each side or null where the side lacks the key.
template <class M, class F>
void for_each_key(const M& a, const M& b, F&& visit) {
  // A merge of two sorted sequences. With keys {A, C} and {B, C} it visits A with the left value
  // only, B with the right only, then C with both. Both maps must be sorted by the same ordering,
  // or shared keys would be reported as one-sided. The pointers passed to visit are into the maps.
  auto i = a.begin();
  auto j = b.begin();
  const auto& less = a.key_comp();
  while (i != a.end() || j != b.end()) {
    if (j == b.end() || (i != a.end() && less(i->first, j->first))) {
      visit(i->first, &i->second, nullptr);
      ++i;
    } else if (i == a.end() || less(j->first, i->first)) {
      visit(j->first, nullptr, &j->second);
      ++j;
    } else {
      visit(i->first, &i->second, &j->second);
      ++i;
      ++j;
    }
  }
}

// A key lacking on one side counts as different, even when the other side holds a JSON null.
bool values_differ(const Value* a, const Value* b) { return !a || !b || !json::json_equal(*a, *b); }

void diff_options(const Value& old_obj, const Value& new_obj, std::vector<Change>& out) {
  const Members a = members(json::member_or_null(old_obj, "options"));
  const Members b = members(json::member_or_null(new_obj, "options"));
  // The map values are themselves pointers, so x and y point to pointers: a null x means the key
  // is absent on that side.
  for_each_key(a, b, [&](const std::string& key, const Value* const* x, const Value* const* y) {
    const Value* from = x ? *x : nullptr;
    const Value* to = y ? *y : nullptr;
    if (!values_differ(from, to)) return;
    out.push_back(
        Change{Change::Option{key, from ? *from : Value(nullptr), to ? *to : Value(nullptr)}});
  });
}

using Buttons = std::map<std::pair<std::int64_t, std::int64_t>, Action>;
using Keys = std::map<std::string, std::string>;

Buttons buttons_of(const Value& set) {
  Buttons m;
  const Value& list =
      json::member_or_null(json::member_or_null(set, "actionBarOptions"), "mappings");
  if (!list.is_array()) return m;
  // Entries that read_button_mapping cannot read are left out. When two mappings name the same bar
  // and button, the later one wins.
  for (const auto& e : list)
    if (auto b = read_button_mapping(e))
      m.insert_or_assign({b->bar, b->button}, std::move(b->action));
  return m;
}

Keys keys_of(const Value& set, std::string_view map_name) {
  Keys m;
  const Value& list = json::member_or_null(set, map_name);
  if (!list.is_array()) return m;
  for (const auto& e : list)
    if (auto k = read_key_binding(e)) m.insert_or_assign(std::move(k->key), std::move(k->action));
  return m;
}

template <class T>
std::optional<T> opt(const T* p) {
  return p ? std::optional<T>(*p) : std::nullopt;
}

void diff_set(const std::string& name, const Value& a, const Value& b, std::vector<Change>& out) {
  // The two temporary maps live until the for_each_key call ends, which covers the visits; opt
  // copies the actions out because the Change outlives them.
  for_each_key(buttons_of(a), buttons_of(b),
               [&](const auto& pos, const Action* x, const Action* y) {
                 if (x && y && *x == *y) return;
                 out.push_back(Change{Change::Button{name, pos.first, pos.second, opt(x), opt(y)}});
               });
  // The two maps are compared separately, so a key rebound in both gives two changes, told apart
  // by chat_on.
  for (auto [map_name, chat_on] : {std::pair{"chatOff", false}, std::pair{"chatOn", true}}) {
    for_each_key(keys_of(a, map_name), keys_of(b, map_name),
                 [&](const std::string& key, const std::string* x, const std::string* y) {
                   if (x && y && *x == *y) return;
                   out.push_back(Change{Change::Key{name, chat_on, key, opt(x), opt(y)}});
                 });
  }
}

void diff_hotkeys(const Value& old_obj, const Value& new_obj, std::vector<Change>& out) {
  auto a = current_hotkey_set(old_obj);
  auto b = current_hotkey_set(new_obj);
  // Reported only when both sides name a current set; a name that appears or disappears gives no
  // ActiveSet change.
  if (a && b && *a != *b) out.push_back(Change{Change::ActiveSet{*a, *b}});

  for_each_key(hotkey_sets(old_obj), hotkey_sets(new_obj),
               [&](const std::string& name, const Value* const* x, const Value* const* y) {
                 if (x && y) {
                   // A set found on both sides is broken down into its buttons and keys. One found
                   // on a single side gives just one added or removed change, without listing its
                   // contents. Sets are matched by name, so a renamed set shows as one removed and
                   // one added.
                   if (!json::json_equal(**x, **y)) diff_set(name, **x, **y, out);
                 } else if (x) {
                   out.push_back(Change{Change::SetRemoved{name}});
                 } else {
                   out.push_back(Change{Change::SetAdded{name}});
                 }
               });
}

void diff_sections(const Value& old_obj, const Value& new_obj, std::vector<Change>& out) {
  for_each_key(members(old_obj), members(new_obj),
               [&](const std::string& name, const Value* const* x, const Value* const* y) {
                 // The skip comes before the comparison, so a difference under such a key leaves
                 // no Section change.
                 if (client::is_not_section_key(name)) return;
                 if (values_differ(x ? *x : nullptr, y ? *y : nullptr))
                   out.push_back(Change{Change::Section{name}});
               });
}

// The folder name after "characterdata/", with the rest after its '/'.
std::optional<std::pair<std::string_view, std::string_view>> split_character(
    std::string_view path) {
  // "characterdata/12/a/b.json" gives "12" and "a/b.json". A file directly under "characterdata/"
  // has no second slash and belongs to no character. Both views point into the path passed in.
  if (!path.starts_with(kCharacterPrefix)) return std::nullopt;
  std::string_view rest = path.substr(kCharacterPrefix.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::pair{rest.substr(0, slash), rest.substr(slash + 1)};
}

std::set<std::string, std::less<>> character_ids(const FileMap& m) {
  std::set<std::string, std::less<>> ids;
  for (const auto& [path, e] : m)
    if (auto s = split_character(path)) ids.emplace(s->first);
  return ids;
}

void diff_characters(const FileMap& old_files, const FileMap& new_files, std::vector<Change>& out) {
  const auto old_ids = character_ids(old_files);
  const auto new_ids = character_ids(new_files);
  // Additions come first, then removals, then changed parts. Ids are ordered as text, so "10"
  // comes before "9".
  for (const auto& id : new_ids)
    if (!old_ids.contains(id)) out.push_back(Change{Change::CharacterAdded{id}});
  for (const auto& id : old_ids)
    if (!new_ids.contains(id)) out.push_back(Change{Change::CharacterRemoved{id}});

  for_each_key(
      old_files, new_files,
      [&](const std::string& path, const Entry* const* x, const Entry* const* y) {
        auto s = split_character(path);
        if (!s) return;
        auto [id, rest] = *s;
        // Files of a character present on one side only are passed over, since the added or
        // removed change above already stands for them.
        if (!old_ids.contains(id) || !new_ids.contains(id)) return;
        std::string_view part = rest;
        if (part.size() >= 5 && part.ends_with(".json")) part.remove_suffix(5);
        PartChange change;
        if (x && y) {
          if (same_file(**x, **y)) return;
          change = PartChange::Changed;
        } else {
          // for_each_key passes at least one side, so a missing x means that y exists and the file
          // is new.
          change = x ? PartChange::Removed : PartChange::Added;
        }
        out.push_back(Change{Change::CharacterPart{std::string(id), std::string(part), change}});
      });
}

void diff_minimap(const FileMap& old_files, const FileMap& new_files, std::vector<Change>& out) {
  Floors floors;
  // Only the new side is walked, so an image that exists just in the old snapshot is not counted.
  for (const auto& [path, e] : new_files) {
    std::string_view p = path;
    if (p.size() < kMinimapPrefix.size() + kMinimapSuffix.size() ||
        !p.starts_with(kMinimapPrefix) || !p.ends_with(kMinimapSuffix))
      continue;
    std::string_view stem =
        p.substr(kMinimapPrefix.size(), p.size() - kMinimapPrefix.size() - kMinimapSuffix.size());
    // The floor is the number after the last underscore: "minimap/Minimap_Color_1_2_7.png" has the
    // stem "1_2_7" and floor 7. A stem without an underscore is parsed whole, and one whose floor
    // is not a number is skipped.
    auto last = stem.rfind('_');
    auto floor = parse_decimal_i64(last == std::string_view::npos ? stem : stem.substr(last + 1));
    if (!floor) continue;
    if (const Entry* before = find(old_files, p)) {
      if (before->sha256 != e->sha256) ++floors[*floor].changed;
    } else {
      ++floors[*floor].new_;
    }
  }
  if (!floors.empty()) out.push_back(Change{Change::Minimap{std::move(floors)}});
}

void diff_markers(const FileMap& old_files, const FileMap& new_files, std::vector<Change>& out) {
  const Entry* a = find(old_files, kMarkersPath);
  const Entry* b = find(new_files, kMarkersPath);
  // With both sides absent there is nothing to report; a file on one side only counts as a change.
  if (!a && !b) return;
  if (a && b && a->sha256 == b->sha256) return;
  out.push_back(Change{Change::Markers{}});
}

void diff_screenshots(const FileMap& old_files, const FileMap& new_files,
                      std::vector<Change>& out) {
  // A path counts as present only if its entry there is also a screenshot, so a file whose
  // category became Screenshots is counted as added. A screenshot whose contents changed under the
  // same path is not counted.
  auto shot = [](const FileMap& m, const std::string& path) {
    const Entry* e = find(m, path);
    return e && e->category == client::Category::Screenshots;
  };
  std::uint64_t added = 0, removed = 0;
  for (const auto& [path, e] : new_files)
    if (e->category == client::Category::Screenshots && !shot(old_files, path)) ++added;
  for (const auto& [path, e] : old_files)
    if (e->category == client::Category::Screenshots && !shot(new_files, path)) ++removed;
  if (added + removed != 0) out.push_back(Change{Change::Screenshots{added, removed}});
}

}  // namespace

std::optional<Value> load_options_object(const Snapshot& side, const Entry* options_entry) {
  // A missing entry, an unset reader, a failed read and a failed parse all give nullopt, so the
  // caller cannot tell them apart.
  if (!options_entry || !side.read) return std::nullopt;
  auto bytes = side.read(*options_entry);
  if (!bytes) return std::nullopt;
  auto object = client::parse_options(*bytes);
  if (!object) return std::nullopt;
  return std::move(*object);
}

std::optional<std::string> current_hotkey_set(const Value& options) {
  const Value& name =
      json::member_or_null(json::member_or_null(options, "hotkeyOptions"), "currentHotkeySetName");
  if (!name.is_string()) return std::nullopt;
  return name.get<std::string>();
}

// The pointers refer into options, which the caller must keep alive. A missing or non-object
// member gives an empty map.
std::map<std::string, const Value*> hotkey_sets(const Value& options) {
  std::map<std::string, const Value*> sets;
  const Value& all =
      json::member_or_null(json::member_or_null(options, "hotkeyOptions"), "hotkeySets");
  if (all.is_object())
    for (const auto& [name, set] : all.items()) sets[name] = &set;
  return sets;
}

std::vector<Change> diff_snapshots(const Snapshot& old_side, const Snapshot& new_side) {
  std::vector<Change> out;
  const FileMap old_files = file_map(old_side.files);
  const FileMap new_files = file_map(new_side.files);

  const Entry* old_options = find(old_files, kOptionsPath);
  const Entry* new_options = find(new_files, kOptionsPath);
  // Matching files are neither read nor parsed. When the file is absent on both sides the test
  // lets it through, and load_options_object then returns nullopt for each.
  if (!(old_options && new_options && same_file(*old_options, *new_options))) {
    auto a = load_options_object(old_side, old_options);
    auto b = load_options_object(new_side, new_options);
    if (a && b) {
      diff_options(*a, *b, out);
      diff_hotkeys(*a, *b, out);
      diff_sections(*a, *b, out);
    }
  }

  diff_characters(old_files, new_files, out);
  diff_minimap(old_files, new_files, out);
  diff_markers(old_files, new_files, out);
  diff_screenshots(old_files, new_files, out);
  return out;
}

}  // namespace orvel::changes
