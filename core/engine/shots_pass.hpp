#pragma once
// The screenshot pass that ends every sync run of a channel: new or changed
// screenshots the filter lets through are proved to be the client's own,
// uploaded once per content, registered in batches and recorded in
// shots.json, while the pass paces itself beside the user's play.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/records.hpp"
#include "core/client/entry.hpp"
#include "core/engine/engine_error.hpp"
#include "core/engine/line_context.hpp"
#include "core/engine/shots_state.hpp"
#include "core/json/value.hpp"

namespace orvel::engine {

struct ShotsSummary {
  std::uint64_t sent = 0;  // screenshots registered with the server by this pass
  // The folder's files refused by the content check or the server, by
  // reason: this pass's refusals and the earlier ones still there unchanged.
  std::map<std::string, std::uint32_t> rejected;
  bool full = false;          // the screenshot space is full or locked; the pass stopped
  bool off = false;           // screenshots not chosen, or the account has no space
  bool later = false;         // the server could not take screenshots now; the pass stopped
  std::uint64_t skipped = 0;  // new or changed screenshots the filter excluded
};

// {"sent", "rejected" (reasons in byte order), "full", "off", "later", "skipped"}.
json::Value shots_summary_to_json(const ShotsSummary& summary);

// Registrations go to the server this many at a time.
inline constexpr std::size_t kShotsBatch = 20;

// What the pass gathered since its last flush.
struct ShotsBatch {
  std::vector<client::Entry> shots;               // content on the server, not yet registered
  std::map<std::string, std::uint32_t> rejected;  // refusals by reason, size included
};

// The pass's states, the paths it changed since its last write and the
// file's write count it last saw.
struct ShotsLedger {
  ShotStates states;
  std::set<std::string> changed;
  std::uint64_t generation = 0;
  void set(const std::string& path, client::ShotState state) {
    states[path] = std::move(state);
    changed.insert(path);
  }
};

// True when the name is a client screenshot whose event or character the
// filter lists (exact comparison). Any other name is not excluded.
bool shot_filtered(const api::ShotsFilter& filter, std::string_view file_name);

// Registers the batch with its refusal counts (nothing when both are empty),
// marks the posted screenshots up, adds them to `sent` and writes the
// changed states to `shots_json`. The batch is empty afterwards.
EngineResult<void> flush_shots(client::Channel channel, const api::ApiClient& client,
                               const std::filesystem::path& shots_json, ShotsBatch& batch,
                               std::uint64_t& sent, ShotsLedger& ledger);

// The pause after each file, handed in so that tests never wait.
using ShotsSleep = std::function<void(std::chrono::nanoseconds)>;

// The pause after a file: the factor times the time spent on it, that time
// capped at 5 s; none for a factor of 0 or less.
std::chrono::nanoseconds shots_pause(double factor, std::int64_t spent_nanos);

// Sleeps on the calling thread between files.
EngineResult<ShotsSummary> push_shots(const LineContext& context);
EngineResult<ShotsSummary> push_shots(const LineContext& context, const ShotsSleep& sleep);

}  // namespace orvel::engine
