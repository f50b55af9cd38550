#include "core/engine/undo.hpp"

#include "core/engine/client_write.hpp"
#include "core/engine/state_folder.hpp"
#include "core/engine/undo_entries.hpp"
#include "platform/file_layer.hpp"

namespace orvel::engine {

using client::CoreError;
using client::Journal;

std::expected<std::vector<Recovery>, CoreError> recover_channel(const LineContext& context) {
  return recover_undo(undo_folder_of(channel_dir(context)), context.client_probe, context.written,
                      context.recovered);
}

std::expected<bool, CoreError> undo_last(const LineContext& context) {
  auto recovered = recover_channel(context);
  if (!recovered) return std::unexpected(std::move(recovered.error()));
  auto entries = list_undo_entries(undo_folder_of(channel_dir(context)));
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    // An undo answered as failed and finished since, here or by an earlier
    // recovery: the user asks for that one again, not for one more.
    const auto mark = *it / std::string(kUndoingFile);
    if (holds_regular_file(*it / std::string(kUndoneJournalFile)) && holds_regular_file(mark)) {
      (void)platform::remove_file(mark);
      return true;
    }
    if (!holds_regular_file(*it / std::string(kJournalFile))) continue;
    auto undone = undo_entry(*it, context.client_probe, context.written);
    if (!undone) return std::unexpected(std::move(undone.error()));
    // Older undos finished by recovery were asked before this one: their
    // marks stand for nothing now.
    for (auto older = std::next(it); older != entries.rend(); ++older)
      if (holds_regular_file(*older / std::string(kUndoneJournalFile)))
        (void)platform::remove_file(*older / std::string(kUndoingFile));
    return true;
  }
  return false;
}

std::expected<Journal, CoreError> undo_entry(const std::filesystem::path& entry,
                                             const std::function<bool()>& client_running,
                                             const WrittenSink& written) {
  if (client_running()) return std::unexpected(CoreError::client_running());
  auto journal = read_journal(entry);
  if (!journal) return journal;
  if (auto undone = undo_to_end(entry, *journal, written); !undone)
    return std::unexpected(std::move(undone.error()));
  return journal;
}

}  // namespace orvel::engine
