#pragma once
// The work line's three timers as a small state machine over instants of a
// monotonic clock, kept apart from the thread so that tests can drive it in
// virtual time.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/clock.hpp"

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

  // When the next cycle falls due by the timers alone: the quiet time's end
  // or the period's, whichever comes first (a poll that sees the client
  // close may bring it forward).
  std::int64_t cycle_deadline() const {
    std::int64_t d = period_start + kPeriodNanos;
    if (change_mark) d = std::min(d, *change_mark + kQuietNanos);
    return d;
  }
  std::int64_t deadline() const { return std::min(cycle_deadline(), poll_mark + kPollNanos); }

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

// The wall-clock second at which an instant of the clock's monotonic time
// falls, rounded up so that a time shown is never before the instant.
inline std::int64_t unix_seconds_at(const platform::Clock& clock, std::int64_t steady) {
  const std::int64_t nanos = clock.unix_nanos() + (steady - clock.steady_nanos());
  if (nanos <= 0) return 0;
  return (nanos + kSecond - 1) / kSecond;
}

}  // namespace orvel::service
