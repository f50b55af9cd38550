#pragma once
// Worker threads for command tasks. The pool grows on demand: a task that
// waits (on the work line, on the server) never starves the others. Idle
// workers are kept for the next tasks.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvel::shell {

class TaskPool {
 public:
  TaskPool() = default;
  ~TaskPool();  // waits for running tasks (tests); the program ends with _exit instead
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace orvel::shell
