#pragma once
// A set of threads that command calls run on: the runner keeps one for
// each lane (command.hpp), the shell's own calls as much as the families'
// bodies. A body may hold its thread a
// while (a slow server, a scan), so a job that finds no idle thread gets a
// new one of its own, up to a cap; beyond it jobs wait in a bounded queue
// for the first thread that is done, and a job that finds no room at all is
// refused as busy. A call that waits for the work line holds no thread, so
// it never takes a place here. Threads that finish their job wait a while
// for the next one, but no more than a few of them at once.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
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
  // Threads at most, each a body running.
  std::size_t max_threads = 32;
  // Jobs waiting for a thread once every thread is taken.
  std::size_t max_queued = 256;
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

  enum class Submitted {
    Taken,    // it runs, or waits in the queue for a thread
    Busy,     // every thread is taken and the queue is full, or no thread starts
    Stopped,  // the pool stops
  };
  // Names a job taken, so it can be withdrawn; never 0.
  using Ticket = std::uint64_t;
  // Unless Taken the job is not kept and the caller answers for it. A job
  // taken is named in `ticket` when one is given.
  Submitted submit(Job job, Ticket* ticket = nullptr);
  // Takes the job out of the queue while it still waits for a thread, so
  // its place is free at once; it then runs neither `run` nor `abandon`.
  // False when it has started (or ended, or was abandoned).
  bool withdraw(Ticket ticket);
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
  bool start_thread();
  std::vector<std::thread> take_finished();

  const ExecutorOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable exited_;
  struct Queued {
    Ticket ticket;
    Job job;
  };
  std::deque<Queued> queue_;
  Ticket last_ticket_ = 0;
  std::unordered_map<std::thread::id, std::thread> workers_;
  std::vector<std::thread> finished_;  // ended, joined by the next caller
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace orvel::commands
