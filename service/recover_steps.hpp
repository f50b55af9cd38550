#pragma once
// Recovery of the steps a crash cut short in the client folders, on the
// work line. It needs no server, so it runs first at start, before any scan,
// also while paused or signed out; while the game runs it waits for the
// first moment the game is closed.
#include <filesystem>
#include <vector>

#include "core/client/channel.hpp"
#include "core/engine/line_context.hpp"
#include "service/service.hpp"

namespace orvel::service {

// Tells the user through the channel's status entry what recovery did.
engine::RecoverySink recovery_sink(Service& service, client::Channel channel);

// Tells the line's note of the program's own writes each path recovery
// put back in `dir`.
engine::WrittenSink written_sink(Service& service, client::Channel channel,
                                 std::filesystem::path dir);

// What recover_all did.
struct RecoveredAll {
  bool waits_for_client = false;  // some channel's recovery needs the game closed
  // The channels where an undo was finished: their files wait to be saved.
  std::vector<client::Channel> undone;
};

// Recovery of every channel's undo entries of the followed profile.
RecoveredAll recover_all(Service& service, const engine::ClientProbe& probe);

}  // namespace orvel::service
