#include "core/engine/undo_entries.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>
#include <tuple>

#include "core/client/category.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/client_write.hpp"
#include "core/engine/state_folder.hpp"
#include "core/json/object.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "platform/file_layer.hpp"
#include "platform/file_read.hpp"
#include "platform/file_stat.hpp"

namespace orvel::engine {

using client::CoreError;
using client::Journal;

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

struct EntryName {
  std::int64_t seconds = 0;
  std::int64_t suffix = 1;  // a plain "<seconds>" is the first of its second
};

std::optional<std::int64_t> parse_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<EntryName> parse_entry_name(std::string_view name) {
  auto dash = name.find('-');
  auto seconds = parse_number(name.substr(0, dash));
  if (!seconds) return std::nullopt;
  if (dash == std::string_view::npos) return EntryName{*seconds, 1};
  auto suffix = parse_number(name.substr(dash + 1));
  if (!suffix || *suffix < 2) return std::nullopt;
  return EntryName{*seconds, *suffix};
}

bool is_folder(const std::filesystem::path& path) {
  auto st = platform::stat_path(path);
  return st && st->is_dir;
}

// The names in the folder with their parsed form, oldest first.
std::vector<std::pair<std::string, std::optional<EntryName>>> sorted_names(
    const std::filesystem::path& undo_folder) {
  std::vector<std::pair<std::string, std::optional<EntryName>>> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(undo_folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().native();
    auto parsed = parse_entry_name(name);
    out.emplace_back(std::move(name), parsed);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.second.has_value() != b.second.has_value()) return !a.second.has_value();
    if (!a.second) return a.first < b.first;
    return std::tie(a.second->seconds, a.second->suffix) <
           std::tie(b.second->seconds, b.second->suffix);
  });
  return out;
}

std::filesystem::path journal_path(const std::filesystem::path& entry) {
  return entry / std::string(kJournalFile);
}

// A crash during a client write leaves the fixed-name temporary beside its
// target; the client never reads it, but nothing else would ever remove it.
void remove_leftover_temp(const std::filesystem::path& target) {
  auto temp = target.parent_path() / client_temp_name(target);
  if (platform::stat_path(temp)) (void)platform::remove_file(temp);
}

// The entry's own files left half written by a crash (the journal, the
// undo's mark); a write of the same name would replace them, but an entry
// that is never written again would keep them until it is pruned.
void remove_temporaries(const std::filesystem::path& entry) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(entry, ec), end; !ec && it != end; it.increment(ec))
    if (client::is_temp_file_name(it->path().filename().native()))
      (void)platform::remove_file(it->path());
}

std::filesystem::path mark_path(const std::filesystem::path& entry) {
  return entry / std::string(kUndoingFile);
}

// The states an undo found, as its mark holds them: {"path": digest or
// null}. None for a mark without them (written before they were kept).
std::optional<CutStates> read_mark(const std::filesystem::path& entry) {
  auto text = platform::read_file(mark_path(entry), 16 * 1024 * 1024);
  if (!text || text->empty()) return std::nullopt;
  auto value = json::parse(*text);
  if (!value || !value->is_object() || value->empty()) return std::nullopt;
  CutStates out;
  for (const auto& [path, state] : value->items()) {
    if (state.is_null())
      out.emplace(path, std::nullopt);
    else if (auto digest = json::read_string(state))
      out.emplace(path, std::move(*digest));
    else
      return std::nullopt;
  }
  return out;
}

std::string mark_text(const CutStates& states) {
  json::Value out = json::Value::object();
  for (const auto& [path, state] : states) json::append_member(out, path, json::or_null(state));
  return json::write(out);
}

// The step can never be finished: its journal goes out of the way (or, lost
// already, a stand-in takes its place) and the entry stays as it is.
std::expected<void, CoreError> set_aside(const std::filesystem::path& entry) {
  const auto aside = entry / std::string(kAsideJournalFile);
  if (holds_regular_file(journal_path(entry))) {
    if (auto moved = platform::rename_path(journal_path(entry), aside); !moved)
      return std::unexpected(CoreError::io(entry, moved.error()));
    if (auto synced = platform::sync_folder(entry); !synced)
      return std::unexpected(CoreError::io(entry, synced.error()));
    return {};
  }
  return write_file_durable(aside, std::string_view());
}

}  // namespace

bool is_lasting(const CoreError& error) {
  if (error.kind == CoreError::Kind::Json || error.kind == CoreError::Kind::Mismatch) return true;
  if (error.kind != CoreError::Kind::Io) return false;
  const auto& c = error.code;
  return platform::is_no_file(c) || c == std::errc::permission_denied ||
         c == std::errc::operation_not_permitted || c == std::errc::is_a_directory ||
         c == std::errc::too_many_symbolic_link_levels || c == std::errc::filename_too_long;
}

std::expected<std::optional<std::string>, CoreError> file_digest(
    const std::filesystem::path& path) {
  if (!holds_regular_file(path)) return std::nullopt;
  client::Sha256 hash;
  std::string buffer(64 * 1024, '\0');
  if (auto read = platform::read_file_chunks(path, buffer,
                                             [&](std::string_view chunk) { hash.update(chunk); });
      !read)
    return std::unexpected(CoreError::io(path, read.error()));
  auto digest = hash.finish();
  if (!digest) return std::unexpected(CoreError::message(digest.error()));
  return client::to_hex(*digest);
}

std::optional<CutStates> step_states(const Journal& journal) {
  CutStates out;
  for (const auto* list : {&journal.created, &journal.replaced}) {
    for (const auto& path : *list) {
      auto after = journal.after.find(path);
      if (after == journal.after.end()) return std::nullopt;
      out.insert_or_assign(path, after->second);
    }
  }
  for (const auto& path : journal.deleted) out.insert_or_assign(path, std::nullopt);
  return out;
}

std::int64_t unix_seconds(const platform::Clock& clock) {
  auto nanos = clock.unix_nanos();
  return nanos > 0 ? nanos / kNanosPerSecond : 0;
}

std::filesystem::path undo_folder_of(const std::filesystem::path& channel_dir) {
  return channel_dir / std::string(kUndoFolder);
}

std::vector<std::filesystem::path> list_undo_entries(const std::filesystem::path& undo_folder) {
  std::vector<std::filesystem::path> out;
  for (auto& [name, parsed] : sorted_names(undo_folder)) out.push_back(undo_folder / name);
  return out;
}

std::filesystem::path new_undo_dir(const std::filesystem::path& undo_folder,
                                   const platform::Clock& clock) {
  EntryName next{unix_seconds(clock), 1};
  // A clock set back must not slip the new step in before older ones: undo
  // takes the newest entry.
  for (auto& [name, parsed] : sorted_names(undo_folder)) {
    if (!parsed) continue;
    if (parsed->seconds > next.seconds)
      next = EntryName{parsed->seconds, parsed->suffix + 1};
    else if (parsed->seconds == next.seconds && parsed->suffix >= next.suffix)
      next.suffix = parsed->suffix + 1;
  }
  std::string name = std::to_string(next.seconds);
  if (next.suffix > 1) name += "-" + std::to_string(next.suffix);
  return undo_folder / name;
}

std::expected<void, CoreError> write_journal(const std::filesystem::path& entry,
                                             const Journal& journal) {
  auto text = client::journal_to_json(journal);
  if (!text)
    return std::unexpected(CoreError::json(std::string(kJournalFile), text.error().message));
  return write_file_durable(journal_path(entry), *text);
}

std::expected<Journal, CoreError> read_journal(const std::filesystem::path& entry) {
  auto path = journal_path(entry);
  auto text = platform::read_file(path);
  if (!text) return std::unexpected(CoreError::io(path, text.error()));
  auto journal = client::parse_journal(*text);
  if (!journal) return std::unexpected(CoreError::json(path.string(), journal.error().message));
  return std::move(*journal);
}

void prune_undo(const std::filesystem::path& undo_folder) {
  auto entries = list_undo_entries(undo_folder);
  if (entries.size() <= kUndoKept) return;
  for (std::size_t i = 0; i + kUndoKept < entries.size(); ++i)
    (void)platform::remove_tree(entries[i]);
}

std::expected<std::optional<std::string>, CoreError> take_copy(
    const std::filesystem::path& client_dir, const std::filesystem::path& entry,
    std::string_view relative) {
  auto target = client_path(client_dir, relative);
  if (!target) return std::unexpected(std::move(target.error()));
  if (!holds_regular_file(*target)) return std::nullopt;
  auto copy = client_path(entry / std::string(kCopiesFolder), relative);
  if (!copy) return std::unexpected(std::move(copy.error()));
  // Streamed: a large client file is never held whole.
  if (auto written = write_file_durable(*copy, FileContent{*target}); !written)
    return std::unexpected(std::move(written.error()));
  // Of the copy, which is what an undo writes back.
  auto digest = file_digest(*copy);
  if (!digest) return std::unexpected(std::move(digest.error()));
  if (!*digest)
    return std::unexpected(
        CoreError::io(*copy, std::make_error_code(std::errc::no_such_file_or_directory)));
  return digest;
}

std::expected<PutBack, CoreError> put_back(const std::filesystem::path& entry,
                                           const Journal& journal, const WrittenSink& written,
                                           const Recovering* recovering) {
  PutBack out;
  const CutStates* cut = recovering && recovering->cut ? &*recovering->cut : nullptr;
  // Whether the file may be put back: with no cut to compare with, always;
  // else while it is as the cut left it or as it was before the step (then
  // there is nothing to do).
  enum class Now { PutBack, AlreadyBack, SomeoneElses };
  auto judge = [&](const std::string& relative, const std::filesystem::path& target,
                   const std::optional<std::string>& before) -> std::expected<Now, CoreError> {
    if (!cut) return Now::PutBack;
    auto now = file_digest(target);
    if (!now) return std::unexpected(std::move(now.error()));
    auto left = cut->find(relative);
    if (left == cut->end() || *now == left->second) return Now::PutBack;
    if (*now == before) return Now::AlreadyBack;
    return Now::SomeoneElses;
  };

  std::vector<std::string> removed;
  for (const auto& relative : journal.created) {
    auto target = client_path(journal.root, relative);
    if (!target) return std::unexpected(std::move(target.error()));
    remove_leftover_temp(*target);
    auto now = judge(relative, *target, std::nullopt);
    if (!now) return std::unexpected(std::move(now.error()));
    if (*now == Now::SomeoneElses) {
      out.kept.push_back(relative);
      continue;
    }
    if (holds_regular_file(*target))
      if (auto gone = remove_file_durable(*target); !gone)
        return std::unexpected(std::move(gone.error()));
    // Gone is how the undo leaves it, whether it was there or not.
    removed.push_back(relative);
  }
  const auto copies = entry / std::string(kCopiesFolder);
  for (const auto* list : {&journal.replaced, &journal.deleted}) {
    for (const auto& relative : *list) {
      auto copy = client_path(copies, relative);
      if (!copy) return std::unexpected(std::move(copy.error()));
      auto target = client_path(journal.root, relative);
      if (!target) return std::unexpected(std::move(target.error()));
      remove_leftover_temp(*target);
      auto known = journal.before.find(relative);
      const std::optional<std::string> before =
          known == journal.before.end() ? std::nullopt : std::optional(known->second);
      auto now = judge(relative, *target, before);
      if (!now) return std::unexpected(std::move(now.error()));
      if (*now == Now::SomeoneElses) {
        out.kept.push_back(relative);
        continue;
      }
      if (*now == Now::AlreadyBack && before) continue;
      if (recovering) {
        // A copy that is gone or not the file it was is lost for good;
        // the rest of the step still goes back.
        auto held = file_digest(*copy);
        const bool lost = held ? !*held || (before && **held != *before) : is_lasting(held.error());
        if (lost) {
          out.lost.push_back(relative);
          continue;
        }
        if (!held) return std::unexpected(std::move(held.error()));
      }
      if (auto back = write_file_durable(*target, FileContent{*copy}); !back) {
        if (recovering && is_lasting(back.error()) && back.error().io_path == *copy) {
          out.lost.push_back(relative);
          continue;
        }
        return std::unexpected(std::move(back.error()));
      }
      tell_written(written, relative);
    }
  }
  // The folders the step made go too, once nothing is left in them; any
  // other was there before the step and stays. The files removed are told
  // after: the note then finds each as the undo leaves it, folders and all.
  remove_made_folders(journal.root, journal.made_folders);
  for (const auto& relative : removed) tell_written(written, relative);
  return out;
}

std::expected<void, CoreError> mark_undone(const std::filesystem::path& entry) {
  if (auto moved =
          platform::rename_path(journal_path(entry), entry / std::string(kUndoneJournalFile));
      !moved)
    return std::unexpected(CoreError::io(entry, moved.error()));
  // Renamed, the entry is undone: answering a failed flush as a failed undo
  // would have the user undo once more, and another step with it. Should a
  // crash bring journal.json back, its mark (or staged downloads) has
  // recovery run the same undo again, to the same end.
  if (auto synced = platform::sync_folder(entry); !synced)
    std::fprintf(stderr, "etapa não gravada no disco: %s: %s\n", entry.c_str(),
                 synced.error().message().c_str());
  return {};
}

std::expected<void, CoreError> undo_to_end(const std::filesystem::path& entry,
                                           const Journal& journal, const WrittenSink& written) {
  // Once the first file is put back the folder is neither the step's nor
  // what it replaced: from here on only the whole undo leaves it whole. The
  // mark holds each file as the undo found it, so that recovery can tell
  // the undo's files from those someone writes after a cut.
  CutStates found;
  for (const auto* list : {&journal.created, &journal.replaced, &journal.deleted})
    for (const auto& relative : *list) {
      auto target = client_path(journal.root, relative);
      if (!target) return std::unexpected(std::move(target.error()));
      auto state = file_digest(*target);
      if (!state) return std::unexpected(std::move(state.error()));
      found.insert_or_assign(relative, std::move(*state));
    }
  if (auto begun = write_file_durable(mark_path(entry), mark_text(found)); !begun) return begun;
  if (auto back = put_back(entry, journal, written); !back)
    return std::unexpected(std::move(back.error()));
  if (auto undone = mark_undone(entry); !undone) return undone;
  // Answered as done: the mark would have the next undo taken for this one.
  (void)platform::remove_file(mark_path(entry));
  return {};
}

std::expected<void, CoreError> commit_journal(const std::filesystem::path& entry,
                                              const Journal& journal,
                                              const std::function<bool()>& client_running) {
  if (auto written = write_journal(entry, journal); !written) {
    (void)platform::remove_tree(entry);
    return written;
  }
  if (client_running()) {
    // An undoable entry would later remove or overwrite what the game
    // writes meanwhile.
    discard_entry(entry);
    return std::unexpected(CoreError::client_running());
  }
  return {};
}

std::expected<void, CoreError> finish_step(const std::filesystem::path& entry) {
  const auto incoming = entry / std::string(kIncomingFolder);
  if (auto removed = platform::remove_tree(incoming); !removed)
    return std::unexpected(CoreError::io(incoming, removed.error()));
  // Past this point the step is complete: rolling it back now could fail
  // too, and leave a step answered as failed whose files all stand. A crash
  // before the flush reaches the disk can bring incoming/ back, and then
  // recovery rolls the whole step back: the folder is old, never mixed.
  if (auto synced = platform::sync_folder(entry); !synced)
    std::fprintf(stderr, "etapa não gravada no disco: %s: %s\n", entry.c_str(),
                 synced.error().message().c_str());
  return {};
}

void discard_entry(const std::filesystem::path& entry) {
  const bool gone = platform::remove_file(journal_path(entry)) && platform::sync_folder(entry);
  if (!gone) (void)mark_undone(entry);
  (void)platform::remove_tree(entry);
}

std::expected<void, CoreError> roll_back(const std::filesystem::path& entry, const Journal& journal,
                                         const WrittenSink& written) {
  const Recovering recovering{step_states(journal)};
  if (auto back = put_back(entry, journal, written, &recovering); !back)
    return std::unexpected(std::move(back.error()));
  if (auto undone = mark_undone(entry); !undone) return undone;
  // Only a journal.json beside incoming/ marks an unfinished bring; the entry
  // is already marked undone, so a failure to tidy up changes nothing.
  (void)platform::remove_tree(entry / std::string(kIncomingFolder));
  return {};
}

std::expected<std::vector<Recovery>, CoreError> recover_undo(
    const std::filesystem::path& undo_folder, const std::function<bool()>& client_running,
    const WrittenSink& written, const RecoverySink& recovered) {
  std::vector<Recovery> out;
  auto tell = [&](Recovery r) {
    if (recovered) recovered(r);
    out.push_back(std::move(r));
  };
  for (const auto& entry : list_undo_entries(undo_folder)) {
    if (!is_folder(entry)) continue;
    const bool journal = holds_regular_file(journal_path(entry));
    const bool undone = holds_regular_file(entry / std::string(kUndoneJournalFile));
    const bool aside = holds_regular_file(entry / std::string(kAsideJournalFile));
    const auto incoming = entry / std::string(kIncomingFolder);
    const bool unfinished = journal && is_folder(incoming);
    const bool marked = holds_regular_file(mark_path(entry));
    const bool undoing = journal && !unfinished && marked;
    Recovery step;
    step.kind = unfinished || (!journal && is_folder(incoming)) ? Recovery::Kind::RolledBack
                                                                : Recovery::Kind::UndoFinished;
    step.entry = entry.filename().native();
    if (aside) {
      // Looked at once already: left as it is for good.
    } else if (unfinished || undoing) {
      if (client_running && client_running()) return std::unexpected(CoreError::client_running());
      auto read = read_journal(entry);
      if (!read) {
        if (!is_lasting(read.error())) return std::unexpected(std::move(read.error()));
        if (auto put = set_aside(entry); !put) return std::unexpected(std::move(put.error()));
        step.journal_lost = true;
        tell(std::move(step));
        continue;
      }
      Recovering recovering{undoing ? read_mark(entry) : std::nullopt};
      if (!recovering.cut) recovering.cut = step_states(*read);
      auto back = put_back(entry, *read, written, &recovering);
      if (!back) return std::unexpected(std::move(back.error()));
      step.kept = std::move(back->kept);
      step.lost = std::move(back->lost);
      if (step.set_aside()) {
        if (auto put = set_aside(entry); !put) return std::unexpected(std::move(put.error()));
      } else if (auto done = mark_undone(entry); !done) {
        return std::unexpected(std::move(done.error()));
      }
      // An undo finished here keeps its mark: asked again, the user means
      // this undo (see undo_last); a roll-back's goes with its downloads.
      if (unfinished) {
        (void)platform::remove_tree(incoming);
        (void)platform::remove_file(mark_path(entry));
      }
      tell(std::move(step));
    } else if (!journal && !undone) {
      if (marked) {
        // An undo had begun, and its journal is gone: nothing of it can be
        // put back, and the copies are all that is left of the old files.
        if (auto put = set_aside(entry); !put) return std::unexpected(std::move(put.error()));
        step.journal_lost = true;
        tell(std::move(step));
        continue;
      }
      // Its step stopped before the journal, so the client folder never
      // changed: copies and staged downloads are of no further use.
      (void)platform::remove_tree(entry);
      continue;
    } else if (undone && is_folder(incoming)) {
      (void)platform::remove_tree(incoming);
    }
    remove_temporaries(entry);
  }
  return out;
}

}  // namespace orvel::engine
