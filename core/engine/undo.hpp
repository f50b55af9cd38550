#pragma once
// Undoing the newest step that wrote into a channel's client folder, and the
// recovery that every engine operation on a channel runs first.
#include <expected>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/client/core_error.hpp"
#include "core/client/state_records.hpp"
#include "core/engine/line_context.hpp"

namespace orvel::engine {

// Finishes what a crash or a failure left half done in the channel's undo
// entries (see recover_undo), telling each step to the context's
// `recovered`.
std::expected<std::vector<Recovery>, client::CoreError> recover_channel(const LineContext& context);

// Undoes the newest undoable entry: true when there was one, false when
// there was nothing to undo. An undo that failed part way is finished
// first, and is then the one this call did, whoever finished it: asked
// again, the user means that undo, not one more.
std::expected<bool, client::CoreError> undo_last(const LineContext& context);

// Puts the entry's journal root back as it was before the step, then marks
// the entry undone. Refused while the game client runs.
std::expected<client::Journal, client::CoreError> undo_entry(
    const std::filesystem::path& entry, const std::function<bool()>& client_running,
    const WrittenSink& written);

}  // namespace orvel::engine
