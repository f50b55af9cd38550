/*
 * Answers both readings from std::chrono, cast to whole nanoseconds, through one stateless object.
 */
#include "platform/clock.hpp"

#include <chrono>

namespace orvel::platform {
namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t unix_nanos() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::int64_t steady_nanos() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

const Clock& system_clock() {
  // Built on the first call, which C++ makes thread-safe; later calls return the same object.
  static const SystemClock clock;
  return clock;
}

}  // namespace orvel::platform
