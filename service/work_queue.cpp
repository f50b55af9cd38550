/*
 * Hands messages from any sending thread to one receiver through a mutex-guarded deque, and lets a
 * waiting request interrupt the cycle under way. Senders and close() change the queue under the
 * lock and then wake the receiver, which looks at the queue, the closed flag and the clock again
 * after every wake. cycle_runs() leaves a cancel handle that send() may fire. Cancelling, and
 * destroying messages that were refused or dropped, happens after the lock is released, since both
 * can run outside code.
 */
#include "service/work_queue.hpp"

#include <chrono>
#include <utility>

namespace orvel::service {

WorkQueue::WorkQueue(const platform::Clock& clock, std::size_t max_requests)
    : clock_(clock), real_time_(&clock == &platform::system_clock()), max_requests_(max_requests) {}

// A message not taken goes with `message`, after the lock: a request's reply
// sender may close there.
Sent WorkQueue::send(WorkMessage message) {
  std::shared_ptr<api::CallCancel> give_up;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return Sent::Gone;
    const bool ask = message.kind == WorkMessage::Kind::Ask;
    if (ask && requests_ >= max_requests_) return Sent::Full;
    // Counted before the join below: three changes sent while none is taken count as three sent,
    // but later as one taken.
    ++sent_[static_cast<int>(message.kind)];
    if (message.kind == WorkMessage::Kind::Changed) {
      if (change_waits_) return Sent::Taken;
      change_waits_ = true;
    }
    // A copy of the pointer keeps the handle alive if the cycle ends between the unlock and the
    // cancel. Between cycles it is null and nothing is cancelled.
    if (ask && !message.asks_server) give_up = cycle_give_up_;
    requests_ += ask;
    queue_.push_back(std::move(message));
    wake_.notify_one();
  }
  // Stopping a request runs the HTTP client's handlers: outside the lock.
  if (give_up) give_up->cancel();
  return Sent::Taken;
}

void WorkQueue::cycle_runs(std::shared_ptr<api::CallCancel> give_up) {
  bool waits = false;
  {
    std::lock_guard lock(mutex_);
    cycle_give_up_ = give_up;
    if (give_up)
      for (const auto& m : queue_)
        if (m.kind == WorkMessage::Kind::Ask && !m.asks_server) waits = true;
  }
  if (waits) give_up->cancel();
}

Received WorkQueue::receive(std::int64_t deadline) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      WorkMessage m = std::move(queue_.front());
      queue_.pop_front();
      requests_ -= m.kind == WorkMessage::Kind::Ask;
      if (m.kind == WorkMessage::Kind::Changed) change_waits_ = false;
      ++taken_[static_cast<int>(m.kind)];
      return m;
    }
    // A closed queue has no sender left to wait for; the loop ends at the
    // Stop that closing follows, so this only guards a misuse.
    if (closed_) return WorkMessage{WorkMessage::Kind::Stop};
    if (clock_.steady_nanos() >= deadline) {
      ++timeouts_;
      return TimedOut{};
    }
    waiting_ = true;
    ++waits_;
    if (real_time_) {
      // The wait's result is ignored: the next turn checks the queue before the clock, so a
      // message that arrives right at the deadline is still delivered.
      wake_.wait_until(lock,
                       std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline)));
    } else {
      wake_.wait(lock);
    }
    waiting_ = false;
  }
}

void WorkQueue::close() {
  // Declared outside the locked block so the messages are destroyed after the unlock, where their
  // replies may answer.
  std::deque<WorkMessage> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
    requests_ = 0;
    change_waits_ = false;
    wake_.notify_all();
  }
}

void WorkQueue::nudge() {
  std::lock_guard lock(mutex_);
  wake_.notify_all();
}

bool WorkQueue::idle() const {
  std::lock_guard lock(mutex_);
  return waiting_ && queue_.empty();
}

std::uint64_t WorkQueue::waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

std::uint64_t WorkQueue::taken(WorkMessage::Kind kind) const {
  std::lock_guard lock(mutex_);
  return taken_[static_cast<int>(kind)];
}

std::uint64_t WorkQueue::sent(WorkMessage::Kind kind) const {
  std::lock_guard lock(mutex_);
  return sent_[static_cast<int>(kind)];
}

std::uint64_t WorkQueue::timeouts() const {
  std::lock_guard lock(mutex_);
  return timeouts_;
}

std::size_t WorkQueue::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool WorkQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace orvel::service
