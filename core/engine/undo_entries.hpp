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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/core_error.hpp"
#include "core/client/state_records.hpp"
#include "core/engine/line_context.hpp"
#include "platform/clock.hpp"

namespace orvel::engine {

inline constexpr std::string_view kJournalFile = "journal.json";
inline constexpr std::string_view kUndoneJournalFile = "journal.undone.json";
inline constexpr std::string_view kCopiesFolder = "files";
inline constexpr std::string_view kIncomingFolder = "incoming";
// Beside journal.json: the entry's undo has begun, so its client folder may
// hold some files put back and others not yet. Beside journal.undone.json
// it means nothing more.
inline constexpr std::string_view kUndoingFile = "undoing";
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

// Copies the client file at `relative` into the entry's copies when it is a
// regular file; answers whether it was one.
std::expected<bool, client::CoreError> take_copy(const std::filesystem::path& client_dir,
                                                 const std::filesystem::path& entry,
                                                 std::string_view relative);

// The undo itself: removes the created files that exist, writes back every
// replaced and deleted file from its copy, then removes the folders the
// step made that are left empty. Safe to run again after a failure. Each
// path is told to `written` as it is put back.
std::expected<void, client::CoreError> put_back(const std::filesystem::path& entry,
                                                const client::Journal& journal,
                                                const WrittenSink& written);

// journal.json becomes journal.undone.json (a failure names the entry; a
// failed flush after the rename is only logged).
std::expected<void, client::CoreError> mark_undone(const std::filesystem::path& entry);

// The entry's undo to its end: marks it begun (durably, before the first
// write into the client folder), puts the folder back, marks it undone. An
// undo cut short, by a failure or a crash, leaves the mark beside
// journal.json, and recovery runs the same steps again to their end.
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
// copies, mark the entry undone and drop its staged downloads. When this
// fails too, the entry keeps its journal (and staged downloads) and the next
// engine operation finishes the job.
std::expected<void, client::CoreError> roll_back(const std::filesystem::path& entry,
                                                 const client::Journal& journal,
                                                 const WrittenSink& written);

// Called before every engine operation on a channel: an entry holding both
// journal.json and incoming/ is a step that ended (by a crash) before it was
// complete, and is rolled back; one whose undo began and did not end is
// undone to its end; an entry that never got a journal is removed, and so
// are the temporaries that a cut write left in an entry. Either way the
// client folder is left wholly as before the step or wholly as after it,
// never mixed. Answers whether it finished an undo that had begun. While
// the game client runs nothing can be put back and the answer is the
// client-running failure.
std::expected<bool, client::CoreError> recover_undo(const std::filesystem::path& undo_folder,
                                                    const std::function<bool()>& client_running,
                                                    const WrittenSink& written);

}  // namespace orvel::engine
