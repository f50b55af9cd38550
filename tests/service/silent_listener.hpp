#pragma once
// A server on 127.0.0.1 that takes every connection and never answers, as
// a stopped or hung server does; told to, it drops every connection it
// holds and each new one at once, so the requests end without waiting out
// their time limits.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvel::service::testing {

class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len))
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { take(); });
  }
  ~SilentListener() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);  // wakes the accept
    if (thread_.joinable()) thread_.join();
    drop_all();
    ::close(fd_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  bool listening() const { return port_ != 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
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
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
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

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false}, hang_up_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace orvel::service::testing
