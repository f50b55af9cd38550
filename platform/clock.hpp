#pragma once
// Time as the program reads it: passed in, so that tests set it instead of
// depending on how fast the machine is.
#include <atomic>
#include <cstdint>

namespace orvel::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t unix_nanos() const = 0;    // wall clock, nanoseconds since the Unix epoch
  virtual std::int64_t steady_nanos() const = 0;  // monotonic, from an unspecified start
};

// The computer's clocks.
const Clock& system_clock();

// A clock that moves only when told to. Safe to read and set from any thread.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t unix_nanos = 0, std::int64_t steady_nanos = 0)
      : unix_(unix_nanos), steady_(steady_nanos) {}
  std::int64_t unix_nanos() const override { return unix_.load(); }
  std::int64_t steady_nanos() const override { return steady_.load(); }
  // Sets the wall clock; the monotonic clock does not move.
  void set_unix_nanos(std::int64_t nanos) { unix_.store(nanos); }
  // Moves both clocks forward.
  void advance(std::int64_t nanos) {
    unix_.fetch_add(nanos);
    steady_.fetch_add(nanos);
  }

 private:
  std::atomic<std::int64_t> unix_;
  std::atomic<std::int64_t> steady_;
};

}  // namespace orvel::platform
