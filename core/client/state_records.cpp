/*
 * Turns the engine's kept records into JSON and back, driven by tables of fields. The same table
 * serves writing and reading, so a field's name and place are stated once for both. Text comes in
 * through parse_record, which parses it and hands the value to one of the readers; going out, a
 * record becomes a value first and then, for Synced and Journal, indented text. Synced holds a
 * list of Entry, so its table leads to the Entry reader and writer. Journal is split over two
 * tables, which its reader and writer join.
 */
#include "core/client/state_records.hpp"

#include "core/json/parse.hpp"
#include "core/json/record.hpp"
#include "core/json/write.hpp"
#include "core/text/text.hpp"

namespace orvel::client {

using json::field;
using json::Presence;

// What read_word answers for kCategoryWords is cast straight to Category, so the order of the
// words and the values of the enumerators must stay in step.
json::Read<Category> read_category(const json::Value& v) {
  auto i = json::read_word(v, kCategoryWords);
  if (!i) return std::unexpected(i.error());
  return static_cast<Category>(*i);
}

namespace {

using json::Absent;

json::Read<std::filesystem::path> read_path(const json::Value& v) {
  auto s = json::read_string(v);
  if (!s) return std::unexpected(s.error());
  return std::filesystem::path(std::move(*s));
}

// The path's own bytes, unconverted, which is why journal_to_json checks them for UTF-8 before it
// builds the record.
std::string path_text(const std::filesystem::path& p) { return p.native(); }
std::string category_text(Category c) { return std::string(category_word(c)); }

json::Read<std::vector<Entry>> read_entries(const json::Value& v);
json::Value entries_value(const std::vector<Entry>& entries) {
  return json::list_value<entry_to_json>(entries);
}

// The category, then the file in the order every stored file has it.
const json::Field<Entry> kEntryFields[] = {
    field<&Entry::category, read_category, category_text>("category", Presence::Required),
    json::member_field<Entry, &Entry::path, json::read_string>("path", Presence::Required),
    json::member_field<Entry, &Entry::size, json::read_u64>("size", Presence::Required),
    json::member_field<Entry, &Entry::sha256, json::read_string>("sha256", Presence::Required),
    json::member_field<Entry, &Entry::modified, json::read_i64>("modified", Presence::Required),
    json::member_field<Entry, &Entry::compare, json::read_opt_string>(
        "compare", Presence::Defaulted, Absent::LeftOut),
};
const json::RecordSpec<Entry> kEntry{"struct Entry", kEntryFields};

json::Read<std::vector<Entry>> read_entries(const json::Value& v) {
  return json::read_list<Entry>(v, read_entry);
}

const json::Field<Synced> kSyncedFields[] = {
    field<&Synced::version, json::read_string>("version", Presence::Required),
    field<&Synced::files, read_entries, entries_value>("files", Presence::Required),
};
const json::RecordSpec<Synced> kSynced{"struct Synced", kSyncedFields};

// The last three may be missing when read. Unlike compare in an Entry, none of them is marked
// LeftOut for writing.
const json::Field<ShotState> kShotFields[] = {
    field<&ShotState::size, json::read_u64>("size", Presence::Required),
    field<&ShotState::modified, json::read_i64>("modified", Presence::Required),
    field<&ShotState::sha256, json::read_opt_string>("sha256", Presence::Defaulted),
    field<&ShotState::up, json::read_bool>("up", Presence::Defaulted),
    field<&ShotState::reject, json::read_opt_string>("reject", Presence::Defaulted),
};
const json::RecordSpec<ShotState> kShot{"struct ShotState", kShotFields};

// The order is part of the stored format: in the array form a value has only its position to tell
// which field it is, so moving a line here would misread journals already on disk.
const json::Field<Journal> kJournalFields[] = {
    field<&Journal::root, read_path, path_text>("root", Presence::Required),
    field<&Journal::at, json::read_i64>("at", Presence::Required),
    field<&Journal::created, json::read_strings>("created", Presence::Required),
    field<&Journal::replaced, json::read_strings>("replaced", Presence::Required),
    field<&Journal::deleted, json::read_strings>("deleted", Presence::Required),
};
const json::RecordSpec<Journal> kJournal{"struct Journal", kJournalFields};
// Read from the object form only, after the five: the array form and its
// length texts stay those of the five.
const json::Field<Journal> kJournalLaterFields[] = {
    field<&Journal::made_folders, json::read_strings>("made_folders", Presence::Defaulted,
                                                      Absent::LeftOut),
    field<&Journal::before, read_text_map, text_map_value>("before", Presence::Defaulted,
                                                           Absent::LeftOut),
    field<&Journal::after, read_text_map, text_map_value>("after", Presence::Defaulted,
                                                          Absent::LeftOut),
};
const json::RecordSpec<Journal> kJournalLater{"struct Journal", kJournalLaterFields};

}  // namespace

json::Read<std::map<std::string, std::string>> read_text_map(const json::Value& v) {
  // An empty object gives an empty map; any other kind of value, null and arrays included, is a
  // type error.
  if (!v.is_object()) return std::unexpected(json::type_error(v, "a map"));
  std::map<std::string, std::string> out;
  for (const auto& [key, member] : v.items()) {
    auto text = json::read_string(member);
    if (!text) return std::unexpected(text.error());
    // parse_record keeps repeated keys, so {"a":"1","a":"2"} arrives here with both members. The
    // second emplace inserts nothing and answers false, and the whole map is refused instead of
    // one value silently winning.
    if (!out.emplace(key, std::move(*text)).second)
      return std::unexpected(json::duplicate_field(key));
  }
  return out;
}

json::Value text_map_value(const std::map<std::string, std::string>& map) {
  json::Value out = json::Value::object();
  // The map iterates in key order and holds each key once, so equal maps give the same members in
  // the same order, with no duplicates.
  for (const auto& [key, text] : map) json::append_member(out, key, json::Value(text));
  return out;
}

json::Value entry_to_json(const Entry& e) { return json::record_value(e, kEntry); }

json::Read<Entry> read_entry(const json::Value& v) { return json::read_record(v, kEntry); }

json::Value synced_to_value(const Synced& s) { return json::record_value(s, kSynced); }

std::string synced_to_json(const Synced& s) {
  return json::write(synced_to_value(s), json::Layout::Pretty2);
}

json::Read<Synced> read_synced(const json::Value& v) { return json::read_record(v, kSynced); }

json::Value shot_state_to_json(const ShotState& s) { return json::record_value(s, kShot); }

json::Read<ShotState> read_shot_state(const json::Value& v) { return json::read_record(v, kShot); }

std::expected<std::string, json::Error> journal_to_json(const Journal& j) {
  // A Linux path may hold any bytes except null, while JSON text must be UTF-8, so such a root is
  // refused before anything is built.
  if (!text::is_valid_utf8(j.root.native()))
    return std::unexpected(json::Error{"path contains invalid UTF-8 characters"});
  json::Value out = json::record_value(j, kJournal);
  json::append_fields(out, j, kJournalLater);
  return json::write(out, json::Layout::Pretty2);
}

// Reads in two passes. The first takes the five required fields from either form; the second
// starts from that journal, moved in, and adds the later members to it. An error in the second
// pass fails the whole read.
json::Read<Journal> read_journal(const json::Value& v) {
  auto journal = json::read_record(v, kJournal);
  // Returns the error, or the finished journal of an array, whose later members stay empty.
  if (!journal || !v.is_object()) return journal;
  return json::read_record(v, kJournalLater, std::move(*journal));
}

template <class T>
json::Read<T> parse_record(std::string_view text, json::Read<T> (*reader)(const json::Value&)) {
  // Both copies of a repeated key are kept so that the reader can see and refuse them.
  auto v = json::parse(text, {.keep_duplicates = true});
  if (!v) return std::unexpected(std::move(v.error()));
  return reader(*v);
}

// The template's body is in this source file only, so other files can link just the types
// instantiated here; a new record type needs its own line.
template json::Read<Entry> parse_record(std::string_view,
                                        json::Read<Entry> (*)(const json::Value&));
template json::Read<Synced> parse_record(std::string_view,
                                         json::Read<Synced> (*)(const json::Value&));
template json::Read<ShotState> parse_record(std::string_view,
                                            json::Read<ShotState> (*)(const json::Value&));
template json::Read<Journal> parse_record(std::string_view,
                                          json::Read<Journal> (*)(const json::Value&));

json::Read<Synced> parse_synced(std::string_view text) { return parse_record(text, read_synced); }
json::Read<Journal> parse_journal(std::string_view text) {
  return parse_record(text, read_journal);
}

}  // namespace orvel::client
