#pragma once
// A listening TCP socket on 127.0.0.1, on a port the kernel picks: the
// ground of the tests' raw HTTP servers, which misbehave in ways the
// devserver never does; and one such server, which writes its replies as
// given.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int fd() const { return fd_; }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A raw HTTP/1.1 server whose replies are written as given, with pauses
// between their pieces: framings the devserver never sends, and lies. Every
// connection has a thread; it reads a request's head, answers, and goes on
// with the next request of that connection until the reply's end says
// otherwise.
class RawHttpServer {
 public:
  struct Piece {
    std::chrono::milliseconds pause{0};  // before these bytes
    std::string bytes;
  };
  using Reply = std::vector<Piece>;
  enum class End {
    Keep,   // the connection stays for the next request (or a stall)
    Close,  // an orderly close right after the reply
    Reset,  // a reset right after the reply
  };

  // Every request gets `reply`, but the first of each connection gets
  // `first` when given (then ending as Keep), so that `reply` comes on a
  // connection kept from an earlier request.
  RawHttpServer(Reply reply, End end, std::optional<Reply> first = std::nullopt)
      : reply_(std::move(reply)), end_(end), first_(std::move(first)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~RawHttpServer() {
    stop_ = true;
    thread_.join();
    for (auto& t : connections_) t.join();
  }
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return listener_.port(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }
  int accepted() const { return accepted_.load(); }

  // The bytes one at a time, each after `pause`.
  static Reply bytewise(std::string_view bytes, std::chrono::milliseconds pause) {
    Reply r;
    for (char c : bytes) r.push_back({pause, std::string(1, c)});
    return r;
  }

 private:
  bool readable(int fd, int ms) const {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }

  // Waits for `ms`, or less when the server stops.
  void pause(std::chrono::milliseconds ms) const {
    auto until = std::chrono::steady_clock::now() + ms;
    while (!stop_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // One request's head (GET only: no body); false when the peer closed or
  // the server stops.
  bool read_head(int fd, std::string& buffer) const {
    for (;;) {
      if (auto end = buffer.find("\r\n\r\n"); end != std::string::npos) {
        buffer.erase(0, end + 4);
        return true;
      }
      if (stop_) return false;
      if (!readable(fd, 50)) continue;
      char chunk[4096];
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  bool write_reply(int fd, const Reply& reply) const {
    for (const auto& piece : reply) {
      pause(piece.pause);
      if (stop_) return false;
      if (!piece.bytes.empty() && ::send(fd, piece.bytes.data(), piece.bytes.size(),
                                         MSG_NOSIGNAL) != static_cast<ssize_t>(piece.bytes.size()))
        return false;
    }
    return true;
  }

  void connection(int fd) {
    int one = 1;  // each piece goes out as it is written
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string buffer;
    for (int n = 0; read_head(fd, buffer); ++n) {
      const bool warm = n == 0 && first_;
      if (!write_reply(fd, warm ? *first_ : reply_)) break;
      if (warm || end_ == End::Keep) continue;
      if (end_ == End::Reset) {
        linger hard{1, 0};  // closing then sends a reset, not an orderly end
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      break;
    }
    ::close(fd);
  }

  void serve() {
    while (!stop_) {
      if (!readable(listener_.fd(), 50)) continue;
      int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++accepted_;
      connections_.emplace_back([this, fd] { connection(fd); });
    }
  }

  LoopbackListener listener_;
  const Reply reply_;
  const End end_;
  const std::optional<Reply> first_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<std::thread> connections_;  // the serving thread's alone
  std::thread thread_;
};
