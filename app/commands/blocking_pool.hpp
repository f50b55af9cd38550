#pragma once
// The threads that command bodies run on. A body may wait a long time (a
// slow server, a request queued behind a sync on the work line), so the pool
// starts a thread for each job that finds no idle one, up to a generous cap,
// and queues beyond it; a thread idle for a while ends.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orvel::commands {

struct PoolOptions {
  std::size_t max_threads = 64;
  std::chrono::milliseconds idle_time{10'000};
};

class BlockingPool {
 public:
  // `run` runs on a pool thread; `abandon` instead, on the stopping thread,
  // for a job that was still queued when the pool stopped.
  struct Job {
    std::function<void()> run;
    std::function<void()> abandon;
  };

  explicit BlockingPool(PoolOptions options = {});
  ~BlockingPool();  // stop()
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // False once the pool stops (or when no thread can be started at all);
  // the job is then not kept and the caller answers for it.
  bool submit(Job job);
  // Refuses new jobs, abandons the queued ones and waits for the running
  // ones: a body that started runs to its end.
  void stop();

  std::size_t threads() const;
  std::size_t queued() const;
  // Waits up to `timeout` for the number of threads to fall to `count`.
  bool wait_for_threads(std::size_t count, std::chrono::milliseconds timeout);

 private:
  void work();
  std::vector<std::thread> take_finished();

  const PoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable exited_;
  std::deque<Job> queue_;
  std::unordered_map<std::thread::id, std::thread> workers_;
  std::vector<std::thread> finished_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace orvel::commands
