#include "app/commands/executor.hpp"

#include <algorithm>
#include <system_error>

namespace orvel::commands {

Executor::Executor(ExecutorOptions options) : options_(options) {}

Executor::~Executor() { stop(); }

std::vector<std::thread> Executor::take_finished() {
  std::vector<std::thread> out;
  out.swap(finished_);
  return out;
}

bool Executor::start_thread() {
  try {
    std::thread t([this] { work(); });
    auto id = t.get_id();
    workers_.emplace(id, std::move(t));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

Executor::Submitted Executor::submit(Job job, Ticket* ticket) {
  std::vector<std::thread> finished;
  Submitted answer = Submitted::Taken;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return Submitted::Stopped;
    finished = take_finished();
    // Each job wants a thread of its own: an idle one when there are enough
    // of them, else a new one under the cap, else a place in the queue (a
    // thread that is done takes it).
    const bool idle_one = idle_ > queue_.size();
    if (idle_one || (workers_.size() < options_.max_threads && start_thread()) ||
        (!workers_.empty() && queue_.size() - idle_ < options_.max_queued)) {
      queue_.push_back({++last_ticket_, std::move(job)});
      if (ticket) *ticket = last_ticket_;
      if (idle_one) wake_.notify_one();
    } else {
      answer = Submitted::Busy;
    }
  }
  // Threads that ended are joined outside the lock they released last.
  for (auto& t : finished) t.join();
  return answer;
}

void Executor::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      Job job = std::move(queue_.front().job);
      queue_.pop_front();
      lock.unlock();
      try {
        if (job.run) job.run();
      } catch (...) {
        // The job answers its own failures; nothing may end this thread.
      }
      job = {};
      lock.lock();
      continue;
    }
    if (stopping_) break;
    // Enough threads wait for the next calls already.
    if (idle_ >= options_.max_idle) break;
    ++idle_;
    bool got =
        wake_.wait_for(lock, options_.idle_time, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!got) break;
  }
  auto node = workers_.extract(std::this_thread::get_id());
  if (!node.empty()) finished_.push_back(std::move(node.mapped()));
  exited_.notify_all();
}

bool Executor::withdraw(Ticket ticket) {
  Job gone;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(queue_.begin(), queue_.end(),
                           [ticket](const Queued& q) { return q.ticket == ticket; });
    if (it == queue_.end()) return false;
    gone = std::move(it->job);
    queue_.erase(it);
  }
  // What the job holds is let go of outside the lock.
  return true;
}

void Executor::stop() {
  std::deque<Queued> abandoned;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    abandoned.swap(queue_);
    wake_.notify_all();
  }
  for (auto& queued : abandoned) {
    try {
      if (queued.job.abandon) queued.job.abandon();
    } catch (...) {
    }
  }
  abandoned.clear();
  std::vector<std::thread> finished;
  {
    std::unique_lock lock(mutex_);
    exited_.wait(lock, [this] { return workers_.empty(); });
    finished = take_finished();
  }
  for (auto& t : finished) t.join();
}

std::size_t Executor::threads() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

std::size_t Executor::idle() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

std::size_t Executor::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool Executor::wait_for_threads(std::size_t count, std::chrono::milliseconds timeout) {
  std::vector<std::thread> finished;
  bool ok;
  {
    std::unique_lock lock(mutex_);
    ok = exited_.wait_for(lock, timeout, [&] { return workers_.size() <= count; });
    finished = take_finished();
  }
  for (auto& t : finished) t.join();
  return ok;
}

}  // namespace orvel::commands
