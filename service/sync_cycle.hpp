#pragma once
// One pass of the service over every client installation. The sign-in and
// the profile it follows are sign_in.hpp's, which the pass builds on.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/api/call_cancel.hpp"
#include "core/engine/line_context.hpp"
#include "core/engine/sync_run.hpp"
#include "service/service.hpp"

namespace orvel::service {

// Refreshes the chosen parts, finds the installations again, settles the
// profile and runs each channel's sync, recording outcome or error in the
// status. Does nothing while signed out or paused. Never fails. An error
// with the code "unauthorized" signs out and ends the pass.
// The status says working from the first request to the end, whichever
// way the pass ends; a pass in which every installation's run ended
// without error clears the pending change. `next_run`: the Unix seconds of
// the line's next cycle, shown once this one ends; none keeps the value
// shown before (a request's cycle does not move the line's timers). No
// `probe`: the service's.
//
// `give_up` (a CallCancel that reaches reads only), once cancelled, ends
// the pass at the first point where that leaves nothing half done: a wait
// on a reply that changes nothing is cut short, a run that changes the
// server or writes into the client folder goes to its end first. An
// installation's run cut short records nothing. Answers false when the
// pass gave up so; its status then names no last run and keeps what
// waits, for the pass comes again at once.
bool run_cycle(Service& service, const engine::ClientProbe& probe = {},
               std::optional<std::int64_t> next_run = std::nullopt,
               std::shared_ptr<api::CallCancel> give_up = nullptr);

// Changes made in the client's folders while the program was not running:
// no watcher saw them, and while the server cannot be reached no cycle
// saves them. Judged from the folders and the synced states alone, they are
// pending from the start. Runs on the work line before its first cycle.
void note_changes_made_meanwhile(Service& service, std::span<const client::Channel> undone = {});

// The base context completed with the probe, the pace factor and an
// activity sink with a fresh throttle: none without a context.
std::optional<engine::LineContext> full_context(Service& service, client::Channel channel,
                                                const engine::ClientProbe& probe);

// How one channel's result changes its install entry.
void record_sync_result(Install& entry, const engine::EngineResult<engine::SyncResult>& result);
void record_sync_error(Install& entry, const UiError& error);

}  // namespace orvel::service
