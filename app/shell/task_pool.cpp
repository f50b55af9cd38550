/*
 * Runs queued tasks on threads started when too few workers are idle; one mutex guards the shared
 * state.
 */
#include "app/shell/task_pool.hpp"

namespace orvel::shell {

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

void TaskPool::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // A notified worker counts as idle until it retakes the lock: with one idle and two queued, a
  // second thread starts.
  if (idle_ >= queue_.size()) {
    wake_.notify_one();
    return;
  }
  workers_.emplace_back([this] { work(); });
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    // Reached only with an empty queue, so queued tasks still run before shutdown.
    if (stopping_) return;
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
  }
}

}  // namespace orvel::shell
