#pragma once
// The one set of threads that every command call runs on, the shell's own
// commands as much as the families' bodies. A call may wait a long time (a
// slow server, a request queued behind a sync on the work line), so a job
// that finds no idle thread gets a new one of its own: a body waiting for
// the work line never holds another call back. Threads that finish their
// job wait a while for the next one, but no more than a few of them at once.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orvel::commands {

struct ExecutorOptions {
  // Idle threads kept for the next calls; one more that finds a job ends.
  std::size_t max_idle = 4;
  // How long an idle thread waits for a job before it ends.
  std::chrono::milliseconds idle_time{10'000};
  // The program sets no cap; with one (tests), jobs beyond it wait in the
  // queue for a thread to finish.
  std::size_t max_threads = std::numeric_limits<std::size_t>::max();
};

class Executor {
 public:
  // `run` runs on a pool thread; `abandon` instead, on the stopping thread,
  // for a job that was still queued when the pool stopped.
  struct Job {
    std::function<void()> run;
    std::function<void()> abandon;
  };

  explicit Executor(ExecutorOptions options = {});
  ~Executor();  // stop()
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // False once the pool stops (or when no thread can be started at all);
  // the job is then not kept and the caller answers for it.
  bool submit(Job job);
  // Refuses new jobs, abandons the queued ones and waits for the running
  // ones: a job that started runs to its end.
  void stop();

  std::size_t threads() const;
  std::size_t idle() const;
  std::size_t queued() const;
  // Waits up to `timeout` for the number of threads to fall to `count`.
  bool wait_for_threads(std::size_t count, std::chrono::milliseconds timeout);

 private:
  void work();
  std::vector<std::thread> take_finished();

  const ExecutorOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable exited_;
  std::deque<Job> queue_;
  std::unordered_map<std::thread::id, std::thread> workers_;
  std::vector<std::thread> finished_;  // ended, joined by the next caller
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace orvel::commands
