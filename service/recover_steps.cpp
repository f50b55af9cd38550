/*
 * Finishes or rolls back steps cut short in each installation's folder and passes the results on.
 * The recovery engine works through one undo folder per channel and reports through two sinks: one
 * turns steps into a notice in the status, the other notes each written path with the service.
 * Finished undos are then marked as waiting to be saved, first per channel and, after the loop,
 * once in the status.
 */
#include "service/recover_steps.hpp"

#include <cstdio>

#include "core/client/installs.hpp"
#include "core/engine/state_folder.hpp"
#include "core/engine/undo_entries.hpp"
#include "service/status.hpp"

namespace orvel::service {

engine::RecoverySink recovery_sink(Service& service, client::Channel channel) {
  return [&service, channel](const engine::Recovery& r) {
    const std::int64_t at = engine::unix_seconds(service.clock());
    service.publish([&](ServiceState& st) {
      for (auto& i : st.installs) {
        if (i.channel != channel) continue;
        // Several steps at one start make one notice: the last one's kind,
        // and every file that could not be put back.
        RecoveryNote note;
        // Two steps at second 100 that lost a and then b leave one note listing both; a step at
        // second 101 starts a fresh note.
        if (i.recovery && i.recovery->at == at) note = *i.recovery;
        note.what =
            r.kind == engine::Recovery::Kind::UndoFinished ? "undo_finished" : "rolled_back";
        note.at = at;
        note.lost.insert(note.lost.end(), r.lost.begin(), r.lost.end());
        note.journal_lost = note.journal_lost || r.journal_lost;
        i.recovery = std::move(note);
        return;
      }
    });
  };
}

engine::WrittenSink written_sink(Service& service, client::Channel channel,
                                 std::filesystem::path dir) {
  // The folder is moved into the sink, but the service is held by reference and must outlive it.
  return [&service, channel, dir = std::move(dir)](std::string_view relative) {
    service.note_written(channel, dir, relative);
  };
}

RecoveredAll recover_all(Service& service, const engine::ClientProbe& probe) {
  RecoveredAll out;
  const auto state = state_dir(service);
  if (!state) return out;
  for (const auto& install : client::find_installs()) {
    const auto undo = engine::undo_folder_of(engine::channel_dir(*state, install.channel));
    auto done =
        engine::recover_undo(undo, probe, written_sink(service, install.channel, install.dir),
                             recovery_sink(service, install.channel));
    if (!done) {
      if (done.error().kind == client::CoreError::Kind::ClientRunning)
        out.waits_for_client = true;
      else  // a fault that may pass: the next engine operation tries again
        std::fprintf(stderr, "recuperar: %s\n", done.error().text().c_str());
      // One channel's failure does not keep the remaining channels from being recovered.
      continue;
    }
    // A channel is added once per matching step, so it can appear twice in the list.
    for (const auto& step : *done)
      if (step.kind == engine::Recovery::Kind::UndoFinished && !step.journal_lost) {
        out.undone.push_back(install.channel);
        service.note_waiting(install.channel, install.dir, PendingFrom::Undo);
      }
  }
  if (!out.undone.empty())
    service.publish([](ServiceState& st) { note_pending(st, PendingFrom::Undo); });
  return out;
}

}  // namespace orvel::service
