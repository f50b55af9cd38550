#pragma once
// Everything one engine operation on one channel needs, handed in by the
// service. The engine borrows it for the length of the operation and never
// keeps it, nor reads the service's shared state itself.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "core/api/transport.hpp"
#include "core/changes/parts.hpp"
#include "core/client/installs.hpp"
#include "core/engine/activity.hpp"
#include "core/engine/recovery.hpp"
#include "platform/clock.hpp"

namespace orvel::engine {

// True while the game client runs.
using ClientProbe = std::function<bool()>;
// By how much the screenshot pass stretches its pauses, given whether the
// client runs (the service answers 3.0 while it runs, else 1.0).
using PaceFactor = std::function<double(bool client_running)>;
// Called after each uploaded content.
using ActivitySink = std::function<void(const Activity&)>;
// Told of each path of the client folder (relative, '/'-separated) that an
// operation changed, right after the change: how the service tells the
// program's own writes from anyone else's.
using WrittenSink = std::function<void(std::string_view relative)>;

inline void tell_written(const WrittenSink& written, std::string_view relative) {
  if (written) written(relative);
}

struct LineContext {
  client::ClientInstall install;
  // Holds the channel folders of the signed-in account and followed
  // profile; the engine appends the channel's name.
  std::filesystem::path state_folder;
  std::shared_ptr<const api::ApiClient> api;
  ClientProbe client_probe;
  PaceFactor pace_factor;
  std::int64_t profile = 0;
  changes::PartSet parts;
  ActivitySink activity;   // may be empty
  WrittenSink written;     // may be empty
  RecoverySink recovered;  // may be empty
  // Wall and steady time of the operation; none means the system's clock.
  const platform::Clock* clock = nullptr;
};

inline const platform::Clock& clock_of(const LineContext& context) {
  return context.clock ? *context.clock : platform::system_clock();
}

}  // namespace orvel::engine
