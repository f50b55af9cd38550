#pragma once
// The work line's channel: in the order sent, never blocking a sender. The
// requests waiting in it are bounded: one more is not taken (Full), so its
// sender answers "busy" at once; the other messages are always taken. A
// file change while one already waits joins it: the line reads what the
// events touched from the channels' marks when it takes the message
// (FolderEvents), so one message stands for every change until then, and a
// burst of events while the line is busy holds one message, not one each. When
// its receiver closes, every message still queued is dropped (a queued
// request thereby answers "stopped") and every later send fails at once, so
// nobody is left waiting on a line that is gone.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <variant>

#include "core/api/call_cancel.hpp"
#include "platform/clock.hpp"
#include "service/service.hpp"
#include "service/work_message.hpp"

namespace orvel::service {

// Far more requests than a user's clicks queue behind a long cycle; each
// holds its arguments and answer until the line takes it.
inline constexpr std::size_t kMaxWaitingRequests = 4096;

struct TimedOut {};
using Received = std::variant<WorkMessage, TimedOut>;

// What the line's loop waits on.
class WorkReceiver {
 public:
  virtual ~WorkReceiver() = default;
  // The next message, or TimedOut once the clock reaches `deadline` (an
  // instant of its steady time) with nothing queued. A message already
  // queued is taken even when the deadline has passed.
  virtual Received receive(std::int64_t deadline) = 0;
};

class WorkQueue final : public WorkSender, public WorkReceiver {
 public:
  // Waits sleep on the monotonic clock when `clock` is the system's; on any
  // other clock they last until a message, a nudge or a close.
  explicit WorkQueue(const platform::Clock& clock = platform::system_clock(),
                     std::size_t max_requests = kMaxWaitingRequests);

  Sent send(WorkMessage message) override;
  Received receive(std::int64_t deadline) override;
  void close();

  // While the line runs a cycle: how the cycle gives up its waits on the
  // server (none once it ends). A request that never waits on the server
  // gives them up when it arrives, or at once when one already waits as
  // the cycle begins, so it waits no more than a moment behind the cycle.
  void cycle_runs(std::shared_ptr<api::CallCancel> give_up);

  // For a clock that a test moves: the receiver looks at the time again.
  void nudge();
  // The receiver is waiting and nothing is queued.
  bool idle() const;
  // How often the receiver has begun to wait, and how many messages it has
  // taken of each kind: what tests and the idle benchmark watch.
  std::uint64_t waits() const;
  std::uint64_t taken(WorkMessage::Kind kind) const;
  // How many of each kind were sent and taken in, a file change that joined
  // a waiting one included.
  std::uint64_t sent(WorkMessage::Kind kind) const;
  // How often the receiver's wait ran out at its deadline.
  std::uint64_t timeouts() const;
  std::size_t queued() const;
  bool closed() const;

 private:
  const platform::Clock& clock_;
  const bool real_time_;
  const std::size_t max_requests_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<WorkMessage> queue_;
  std::size_t requests_ = 0;   // the Ask messages in queue_
  bool change_waits_ = false;  // a Changed is in queue_
  std::shared_ptr<api::CallCancel> cycle_give_up_;
  bool closed_ = false;
  bool waiting_ = false;
  std::uint64_t waits_ = 0;
  std::uint64_t timeouts_ = 0;
  std::uint64_t taken_[4] = {};
  std::uint64_t sent_[4] = {};
};

}  // namespace orvel::service
