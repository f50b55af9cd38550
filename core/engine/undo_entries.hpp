#pragma once
// A channel's undo entries: one folder per step that wrote into the client
// folder, holding a copy of every file the step replaced or removed and the
// step's journal. The order is always copies, then the journal, then the
// client's files, each made durable first, so that a crash at any point
// leaves either nothing to undo or everything needed to undo.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/core_error.hpp"
#include "core/client/state_records.hpp"
#include "core/engine/line_context.hpp"
#include "core/engine/recovery.hpp"
#include "platform/clock.hpp"

namespace orvel::engine {

inline constexpr std::string_view kJournalFile = "journal.json";
inline constexpr std::string_view kUndoneJournalFile = "journal.undone.json";
inline constexpr std::string_view kCopiesFolder = "files";
inline constexpr std::string_view kIncomingFolder = "incoming";
// Beside journal.json: the entry's undo has begun, so its client folder may
// hold some files put back and others not yet; it holds each file's state
// as the undo found it. Beside journal.undone.json: recovery finished that
// undo after it had been answered as failed, so an undo asked next is that
// one, not one more.
inline constexpr std::string_view kUndoingFile = "undoing";
// In journal.json's place: a step recovery could not finish for good (a
// copy or the journal itself lost), kept for a look by hand and never
// tried again.
inline constexpr std::string_view kAsideJournalFile = "journal.aside.json";
inline constexpr std::size_t kUndoKept = 5;

// The Unix seconds of the clock; 0 before 1970.
std::int64_t unix_seconds(const platform::Clock& clock);

// "<channel folder>/undo".
std::filesystem::path undo_folder_of(const std::filesystem::path& channel_dir);

// The entries of an undo folder, oldest first. Names are "<seconds>" or, for
// a later step in the same second, "<seconds>-2", "<seconds>-3", …, ordered
// by those numbers; a name of any other form sorts before them all.
std::vector<std::filesystem::path> list_undo_entries(const std::filesystem::path& undo_folder);

// The path of a new entry, named after the clock's second and never sorting
// before an entry that exists. Creates nothing.
std::filesystem::path new_undo_dir(const std::filesystem::path& undo_folder,
                                   const platform::Clock& clock);

std::expected<void, client::CoreError> write_journal(const std::filesystem::path& entry,
                                                     const client::Journal& journal);
std::expected<client::Journal, client::CoreError> read_journal(const std::filesystem::path& entry);

// Keeps the newest kUndoKept entries; removes the others with all they hold.
// Never fails.
void prune_undo(const std::filesystem::path& undo_folder);

// The SHA-256 of the regular file at the path, or none when there is none.
std::expected<std::optional<std::string>, client::CoreError> file_digest(
    const std::filesystem::path& path);

// Copies the client file at `relative` into the entry's copies when it is a
// regular file; answers the copy's digest then, none when there was no file.
std::expected<std::optional<std::string>, client::CoreError> take_copy(
    const std::filesystem::path& client_dir, const std::filesystem::path& entry,
    std::string_view relative);

// Each path of a step and the state a cut left it in, when nobody else
// wrote it since: its digest, or none for no file.
using CutStates = std::map<std::string, std::optional<std::string>, std::less<>>;

// The states a step leaves when all its writes are done; none for a
// journal that does not hold them.
std::optional<CutStates> step_states(const client::Journal& journal);

// What put_back left as it was.
struct PutBack {
  std::vector<std::string> kept;  // written by someone else since the cut
  std::vector<std::string> lost;  // copy missing, unreadable or not the file
};

// The undo itself: removes the created files that exist, writes back every
// replaced and deleted file from its copy, then removes the folders the
// step made that are left empty. Safe to run again after a failure. Each
// path is told to `written` once it is as the undo leaves it.
// When `recovering`, a copy that is missing or unreadable is no failure
// but lost, and the rest still goes back; and with its `cut`, a file is put
// back only while it is as the cut left it or already as before the step:
// any other was written by someone since and stays as it is (kept).
struct Recovering {
  std::optional<CutStates> cut;  // none for an entry that does not hold them
};
std::expected<PutBack, client::CoreError> put_back(const std::filesystem::path& entry,
                                                   const client::Journal& journal,
                                                   const WrittenSink& written,
                                                   const Recovering* recovering = nullptr);

// Whether a failure will be the same however often it is tried: a file
// missing or unreadable for good, or content that is not what it should
// be. No space or an I/O error may pass.
bool is_lasting(const client::CoreError& error);

// journal.json becomes journal.undone.json (a failure names the entry; a
// failed flush after the rename is only logged).
std::expected<void, client::CoreError> mark_undone(const std::filesystem::path& entry);

// The entry's undo to its end: marks it begun (durably, before the first
// write into the client folder, with each file's state as found), puts the
// folder back, marks it undone and drops the mark. An undo cut short, by a
// failure or a crash, leaves the mark beside journal.json, and recovery
// takes the same steps to their end.
std::expected<void, client::CoreError> undo_to_end(const std::filesystem::path& entry,
                                                   const client::Journal& journal,
                                                   const WrittenSink& written);

// A step's point of no return: writes the journal, then asks the probe once
// more. A failure to write it removes the entry; a client found running
// means the step changed nothing, so the entry is discarded and the
// client-running failure answered.
std::expected<void, client::CoreError> commit_journal(const std::filesystem::path& entry,
                                                      const client::Journal& journal,
                                                      const std::function<bool()>& client_running);

// Marks a step whose client writes are all done complete: its staged
// downloads go. Until then an entry holding both its journal and staged
// downloads is an unfinished step, which recovery rolls back. Fails only
// while incoming/ stands; a failed flush after it went is logged.
std::expected<void, client::CoreError> finish_step(const std::filesystem::path& entry);

// Removes an entry whose step never touched the client folder. The journal
// goes first and durably, so a removal cut short leaves an entry without
// one, which undo skips and recovery removes. Never fails.
void discard_entry(const std::filesystem::path& entry);

// A step whose client writes failed part way: put the folder back from the
// copies (a file someone else wrote meanwhile stays), mark the entry undone
// and drop its staged downloads. When this
// fails too, the entry keeps its journal (and staged downloads) and the next
// engine operation finishes the job.
std::expected<void, client::CoreError> roll_back(const std::filesystem::path& entry,
                                                 const client::Journal& journal,
                                                 const WrittenSink& written);

// Called at start and before every engine operation on a channel: an entry
// holding both journal.json and incoming/ is a step that ended (by a crash)
// before it was complete, and is rolled back; one whose undo began and did
// not end is undone to its end; an entry that never got a journal is
// removed, and so are the temporaries that a cut write left in an entry.
// Either way every file of the step is left wholly as before it, except a
// file someone else wrote since the cut, which stays as it is. A lasting
// fault sets the entry aside; a passing one is the answer, and the next
// call tries again. Each step finished or set aside is told to `recovered`
// and answered. While the game client runs nothing can be put back and the
// answer is the client-running failure.
std::expected<std::vector<Recovery>, client::CoreError> recover_undo(
    const std::filesystem::path& undo_folder, const std::function<bool()>& client_running,
    const WrittenSink& written, const RecoverySink& recovered = {});

}  // namespace orvel::engine
