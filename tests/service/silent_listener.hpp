#pragma once
// A server on 127.0.0.1 that takes every connection and never answers, as
// a stopped or hung server does; told to, it drops every connection it
// holds and each new one at once, so the requests end without waiting out
// their time limits.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.hpp"

namespace orvel::service::testing {

class SilentListener {
 public:
  SilentListener() {
    if (listening()) thread_ = std::thread([this] { take(); });
  }
  ~SilentListener() {
    stopping_ = true;
    ::shutdown(listener_.fd(), SHUT_RDWR);  // wakes the accept
    if (thread_.joinable()) thread_.join();
    drop_all();
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  bool listening() const { return listener_.port() != 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }
  // Connections taken so far.
  int accepted() const { return accepted_.load(); }
  // From now on no connection is held.
  void hang_up() {
    hang_up_ = true;
    drop_all();
  }

 private:
  void take() {
    for (;;) {
      const int c = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stopping_) return;
        continue;
      }
      ++accepted_;
      std::lock_guard lock(mutex_);
      held_.push_back(c);
      if (hang_up_) drop_locked();
    }
  }
  void drop_all() {
    std::lock_guard lock(mutex_);
    drop_locked();
  }
  void drop_locked() {
    for (int c : held_) ::close(c);
    held_.clear();
  }

  LoopbackListener listener_;
  std::atomic<bool> stopping_{false}, hang_up_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace orvel::service::testing
