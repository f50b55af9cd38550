#include "core/engine/undo.hpp"

#include "core/engine/client_write.hpp"
#include "core/engine/state_folder.hpp"
#include "core/engine/undo_entries.hpp"

namespace orvel::engine {

using client::CoreError;
using client::Journal;

std::expected<bool, CoreError> recover_channel(const LineContext& context) {
  return recover_undo(undo_folder_of(channel_dir(context)), context.client_probe, context.written);
}

std::expected<bool, CoreError> undo_last(const LineContext& context) {
  auto recovered = recover_channel(context);
  if (!recovered) return std::unexpected(std::move(recovered.error()));
  if (*recovered) return true;
  auto entries = list_undo_entries(undo_folder_of(channel_dir(context)));
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!holds_regular_file(*it / std::string(kJournalFile))) continue;
    auto undone = undo_entry(*it, context.client_probe, context.written);
    if (!undone) return std::unexpected(std::move(undone.error()));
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
