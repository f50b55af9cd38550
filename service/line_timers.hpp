#pragma once
// The work line's three timers as a small state machine over instants of a
// monotonic clock, kept apart from the thread so that tests can drive it in
// virtual time.
#include <algorithm>
#include <cstdint>
#include <optional>

namespace orvel::service {

inline constexpr std::int64_t kSecond = 1'000'000'000;
inline constexpr std::int64_t kQuietNanos = 10 * kSecond;    // after the last file change
inline constexpr std::int64_t kPollNanos = 30 * kSecond;     // between client-running polls
inline constexpr std::int64_t kPeriodNanos = 600 * kSecond;  // between cycles otherwise

struct LineTimers {
  std::optional<std::int64_t> change_mark;  // quiet timer started; none: no change pending
  std::int64_t period_start = 0;            // the last cycle began
  std::int64_t poll_mark = 0;               // the last poll
  bool client_was_running = false;

  // The first turn polls at once and then runs a cycle at once.
  static LineTimers at_start(std::int64_t now) {
    return {now - kQuietNanos, now, now - kPollNanos, false};
  }

  std::int64_t deadline() const {
    std::int64_t d = std::min(period_start + kPeriodNanos, poll_mark + kPollNanos);
    if (change_mark) d = std::min(d, *change_mark + kQuietNanos);
    return d;
  }

  void changed(std::int64_t now) { change_mark = now; }
  void run_now(std::int64_t now) { change_mark = now - kQuietNanos; }

  bool poll_due(std::int64_t now) const { return now >= poll_mark + kPollNanos; }
  // After a poll that saw `running`: a client that has just closed makes the
  // cycle due in the same checks.
  void polled(std::int64_t now, bool running) {
    poll_mark = now;
    if (client_was_running && !running) change_mark = now - kQuietNanos;
  }

  bool cycle_due(std::int64_t now) const {
    return (change_mark && now >= *change_mark + kQuietNanos) || now >= period_start + kPeriodNanos;
  }
  // `now` is the instant taken before the cycle, so the period counts from
  // the cycle's start.
  void cycled(std::int64_t now) {
    change_mark.reset();
    period_start = now;
  }
};

}  // namespace orvel::service
