#pragma once
// The one picture of the background side the page draws from, its JSON form,
// and the throttle that lets upload progress into it a few times a second.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/channel.hpp"
#include "core/engine/activity.hpp"
#include "core/engine/outcome.hpp"
#include "core/engine/shots_pass.hpp"
#include "core/json/value.hpp"
#include "platform/clock.hpp"
#include "service/ui_error.hpp"

namespace orvel::service {

// What waits to be saved while `pending` is true: a change seen in the
// client's folders (the user's or the game's), or only files the program
// itself wrote there that no version holds yet (the files an undo put back,
// the files a market item brought).
enum class PendingFrom { Change, Undo, Market };

std::string_view pending_from_word(PendingFrom from);

struct ProfileRef {
  std::int64_t id = 0;
  std::string name;
};

// What recovery did in a channel's folder since the user last acted there:
// a step that a crash or a failure had cut short, finished (an undo) or
// taken back (a bring or a market item), and the files it could not put
// back. `at` tells one such event from the next.
struct RecoveryNote {
  std::string what;  // "undo_finished" or "rolled_back"
  std::int64_t at = 0;
  std::vector<std::string> lost;  // files that could not be put back
  bool journal_lost = false;      // a step nothing could be put back of
  bool operator==(const RecoveryNote&) const = default;
};

struct Install {
  client::Channel channel = client::Channel::Live;
  std::string root;  // the client folder as display text
  std::optional<std::string> version;
  std::optional<engine::Outcome> last;
  std::optional<engine::ShotsSummary> shots;
  std::optional<engine::Outcome> needs_choice;
  std::optional<UiError> error;
  std::optional<RecoveryNote> recovery;
};

struct Status {
  bool signed_in = false;
  std::optional<std::string> user;
  std::optional<ProfileRef> profile;
  bool needs_profile = false;
  std::string device_name;
  bool paused = false;
  bool working = false;
  bool client_open = false;
  std::vector<Install> installs;
  std::optional<std::int64_t> last_run;
  bool signed_out = false;
  std::optional<engine::Activity> activity;
  // Something in the client's folders that no cycle has saved yet: set by
  // the work line when a change is seen and by the requests whose writes
  // the next cycle saves, cleared by a cycle in which every installation's
  // run ended without error. Changed through note_pending and
  // clear_pending, which keep it and `pending_from` together.
  bool pending = false;
  // Unix seconds at which the work line's next cycle falls due by its own
  // timers (the quiet time after a change, the ten-minute period); none
  // while a cycle runs.
  std::optional<std::int64_t> next_run;
  // What waits while `pending`; none when nothing does.
  std::optional<PendingFrom> pending_from;

  // Not part of the JSON: the order in which snapshots were taken, so that a
  // sink handed two from different threads can drop the older one.
  std::uint64_t sequence = 0;
};

// The service's current status, held under its status lock.
using ServiceState = Status;

// Something more waits. A change seen in the folders outweighs the
// program's own writes and stays what waits; of the program's own, the
// newest names it. Answers whether the status changed.
bool note_pending(Status& status, PendingFrom from);
// Everything was saved.
void clear_pending(Status& status);

// A full, independent copy; the caller holds the status lock.
Status status_snapshot(const ServiceState& state);

// The fifteen keys in declared order, absent values as null.
json::Value status_to_value(const Status& status);
// The status command's answer: compact.
std::string status_to_json(const Status& status);

inline constexpr std::int64_t kActivityGapNanos = 300'000'000;

// The instant of the last progress report published for one run, on the
// monotonic clock. It starts one second back, so a run's first report
// always passes.
class ActivityThrottle {
 public:
  explicit ActivityThrottle(const platform::Clock& clock);
  // Whether a report now passes (and if so, counts it as the last one).
  // Held locked by report_activity across the publication.
  std::mutex& mutex() { return mutex_; }
  bool admit(const engine::Activity& activity);

 private:
  std::mutex mutex_;
  const platform::Clock& clock_;
  std::int64_t last_ = 0;
};

}  // namespace orvel::service
