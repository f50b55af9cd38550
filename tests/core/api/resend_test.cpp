// A request that is not idempotent reaches the server once, even when the
// server drops a kept-alive connection after reading it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/api/transport.hpp"
#include "tests/support/loopback_listener.hpp"

using namespace orvel;
using namespace orvel::api;

namespace {

// A raw HTTP/1.1 server on 127.0.0.1: it answers a GET and keeps the
// connection open; it reads a POST, counts it and closes without an answer.
class DroppingServer {
 public:
  DroppingServer() {
    thread_ = std::thread([this] { serve(); });
  }
  ~DroppingServer() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return listener_.port(); }
  int posts() const { return posts_; }

 private:
  // Waits up to a second for `fd` to be readable; false on stop or time-out.
  bool readable(int fd) {
    for (int i = 0; i < 10 && !stop_; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) return true;
    }
    return false;
  }

  // One request's head and body; false when the peer closed.
  bool read_request(int fd, std::string& buffer, std::string& head) {
    for (;;) {
      auto end = buffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        head = buffer.substr(0, end);
        std::size_t length = 0;
        if (auto cl = head.find("Content-Length: "); cl != std::string::npos)
          length = std::stoul(head.substr(cl + 16));
        if (buffer.size() >= end + 4 + length) {
          buffer.erase(0, end + 4 + length);
          return true;
        }
      }
      if (!readable(fd)) return false;
      char chunk[4096];
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void connection(int fd) {
    std::string buffer, head;
    while (read_request(fd, buffer, head)) {
      if (head.starts_with("POST")) {
        ++posts_;
        break;
      }
      static const char kOk[] =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
      if (::write(fd, kOk, sizeof kOk - 1) < 0) break;
    }
    ::close(fd);
  }

  void serve() {
    while (!stop_) {
      if (!readable(listener_.fd())) continue;
      int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) connection(fd);
    }
  }

  LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<int> posts_{0};
  std::thread thread_;
};

}  // namespace

TEST(Resend, APostDroppedByTheServerIsNotSentAgain) {
  DroppingServer server;
  auto client = api_client_new("http://127.0.0.1:" + std::to_string(server.port()) + "/", "tok");
  ASSERT_TRUE(get_json(client, "warm"));  // leaves a kept-alive connection behind
  auto r = post_json(client, "versions", json::Value::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ApiError::Kind::Network) << r.error().text();
  EXPECT_EQ(server.posts(), 1);
}
