/*
 * An flock on a lock file decides which process is first, and a unix socket carries later
 * launches' arguments to it. claim_instance either takes the lock, binds the socket and returns an
 * InstanceServer owning both descriptors, or connects, sends the encoded message and waits for a
 * one-byte answer. On the server's side, serve loops over serve_one, which checks the peer's user,
 * reads, decodes, answers and then calls on_forward. End of stream marks the end of a message, so
 * a sender must shut down its writing side before it waits.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/last_error.hpp"

namespace orvel::platform {

namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
// How long a second launch waits for a first one that is still starting.
constexpr int kConnectTries = 100;
// 20 ms; with 100 tries the pauses add up to about two seconds.
constexpr long kConnectPauseNs = 20'000'000;
// How long either side waits for the other's bytes.
constexpr int kIoTimeoutMs = 3000;

std::expected<sockaddr_un, std::error_code> socket_address(const std::filesystem::path& folder) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (folder / kSocketName).string();
  // A path exactly as long as sun_path is refused too, because the terminating zero must fit.
  if (path.size() >= sizeof addr.sun_path)
    return std::unexpected(std::make_error_code(std::errc::filename_too_long));
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

void put_u32(std::string& out, std::size_t n) {
  // Lowest byte first: 300 is written as 2c 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

bool get_u32(std::string_view& in, std::size_t& n) {
  if (in.size() < 4) return false;
  n = 0;
  for (int i = 0; i < 4; ++i)
    n |= static_cast<std::size_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  return true;
}

bool get_text(std::string_view& in, std::string& out) {
  std::size_t n = 0;
  // The length is compared with what is left of the input before anything is taken from it.
  if (!get_u32(in, n) || n > in.size()) return false;
  out.assign(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

// Waits until `fd` is ready for `events`; false on a time-out or an error.
bool wait_for(int fd, short events) {
  pollfd p{fd, events, 0};
  int r;
  do {
    r = ::poll(&p, 1, kIoTimeoutMs);
  } while (r < 0 && errno == EINTR);
  // poll also returns more than 0 on a hang-up or socket error; the send or recv that follows then
  // finds out.
  return r > 0;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (!wait_for(fd, POLLOUT)) return false;
    // With MSG_NOSIGNAL a peer that has gone gives an EPIPE error instead of a SIGPIPE, which by
    // default ends the process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The kernel supplies these credentials, not the peer's message; both ends of the connection use
// this check.
bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

std::expected<int, std::error_code> connect_to(const std::filesystem::path& folder) {
  auto addr = socket_address(folder);
  if (!addr) return std::unexpected(addr.error());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(last_error());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    // Taken before close, which can overwrite errno.
    auto e = last_error();
    ::close(fd);
    return std::unexpected(e);
  }
  return fd;
}

}  // namespace

// One argument "a" with the folder "/" takes 14 bytes: the count 1, the length 1 and "a", the
// length 1 and "/".
std::string encode_forward(const Forwarded& f) {
  std::string out;
  put_u32(out, f.args.size());
  for (const auto& a : f.args) {
    put_u32(out, a.size());
    out += a;
  }
  put_u32(out, f.cwd.size());
  out += f.cwd;
  return out;
}

std::expected<Forwarded, std::error_code> decode_forward(std::string_view in) {
  const auto bad = std::unexpected(std::make_error_code(std::errc::bad_message));
  if (in.size() > kMaxForwardBytes) return bad;
  Forwarded f;
  std::size_t count = 0;
  // The count is bounded before the resize, so four bytes cannot ask for a huge allocation.
  if (!get_u32(in, count) || count > kMaxForwardArgs) return bad;
  f.args.resize(count);
  for (auto& a : f.args)
    if (!get_text(in, a)) return bad;
  // Bytes left over after the folder make the whole message malformed.
  if (!get_text(in, f.cwd) || !in.empty()) return bad;
  return f;
}

// Closing the lock descriptor lets go of the instance lock; a moved-from server holds -1 twice and
// closes nothing.
InstanceServer::~InstanceServer() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

InstanceServer::InstanceServer(InstanceServer&& o) noexcept
    : lock_fd_(o.lock_fd_), listen_fd_(o.listen_fd_) {
  o.lock_fd_ = o.listen_fd_ = -1;
}

bool InstanceServer::serve_one(const std::function<void(Forwarded)>& on_forward) {
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    // Out of descriptors or the like: pause instead of spinning.
    if (errno != EINTR && errno != ECONNABORTED) {
      timespec pause{0, 100'000'000};
      ::nanosleep(&pause, nullptr);
    }
    return false;
  }
  bool ok = false;
  if (same_user(fd)) {
    // Read to the sender's end of stream, never more than the bound.
    std::string bytes;
    char buf[4096];
    bool over = false;
    while (wait_for(fd, POLLIN)) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        // Only a proper end of stream sets ok; after a time-out or an error the partial message is
        // not decoded.
        ok = true;
        break;
      }
      bytes.append(buf, static_cast<std::size_t>(n));
      if (bytes.size() > kMaxForwardBytes) {
        over = true;
        break;
      }
    }
    auto f = ok && !over ? decode_forward(bytes) : std::unexpected(std::error_code());
    ok = f.has_value();
    if (ok) {
      // The answer goes out before the callback runs, so the second launch does not wait for the
      // work on_forward does.
      send_all(fd, "1");
      ::close(fd);
      on_forward(std::move(*f));
      return true;
    }
  }
  ::close(fd);
  return false;
}

// The thread keeps this object's address, so the server must be in its final place before the call
// and must not be moved or destroyed afterwards. An exception leaving on_forward would end the
// program through std::terminate.
void InstanceServer::serve(std::function<void(Forwarded)> on_forward) {
  // The thread lives as long as the process; it only borrows the descriptor,
  // which the server keeps open for that long.
  std::thread([this, on_forward = std::move(on_forward)] {
    while (true) {
      serve_one(on_forward);
    }
  }).detach();
}

std::expected<Claim, std::error_code> claim_instance(const std::filesystem::path& folder,
                                                     const Forwarded& forward) {
  const auto lock_path = folder / kLockName;
  // The file stays on disk between runs; what counts is the flock, which the kernel drops when the
  // process ends.
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return std::unexpected(last_error());
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    // First instance: a socket left by an instance that died goes.
    auto addr = socket_address(folder);
    if (!addr) {
      ::close(lock_fd);
      return std::unexpected(addr.error());
    }
    ::unlink(addr->sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind fails with EADDRINUSE when the path exists, hence the unlink before it, which only the
    // lock's holder reaches.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
        ::listen(fd, 8) != 0) {
      auto e = last_error();
      if (fd >= 0) ::close(fd);
      ::close(lock_fd);
      return std::unexpected(e);
    }
    return Claim(std::in_place_type<InstanceServer>, lock_fd, fd);
  }
  const auto lock_error = last_error();
  ::close(lock_fd);
  // EWOULDBLOCK means the lock is held elsewhere; any other error is a real failure.
  if (lock_error.value() != EWOULDBLOCK) return std::unexpected(lock_error);

  // Another instance holds the lock; it may still be setting up its socket.
  std::expected<int, std::error_code> fd = std::unexpected(std::error_code());
  for (int i = 0; i < kConnectTries; ++i) {
    fd = connect_to(folder);
    if (fd) break;
    // ENOENT means the socket file is not there yet, ECONNREFUSED that nobody listens on it; both
    // may pass with time, so only these are tried again.
    if (fd.error().value() != ECONNREFUSED && fd.error().value() != ENOENT) break;
    timespec pause{0, kConnectPauseNs};
    ::nanosleep(&pause, nullptr);
  }
  if (!fd) return std::unexpected(fd.error());
  std::error_code failure;
  // Checked before sending, so the arguments go only to a process of the same user.
  if (!same_user(*fd)) {
    failure = std::make_error_code(std::errc::permission_denied);
  } else if (!send_all(*fd, encode_forward(forward)) || ::shutdown(*fd, SHUT_WR) != 0) {
    failure = std::make_error_code(std::errc::broken_pipe);
  } else {
    // The first instance answers once it has taken the message.
    char ack = 0;
    // A server that refuses the message closes without answering; recv then does not return 1 and
    // the claim fails.
    if (!wait_for(*fd, POLLIN) || ::recv(*fd, &ack, 1, 0) != 1 || ack != '1')
      failure = std::make_error_code(std::errc::connection_aborted);
  }
  ::close(*fd);
  if (failure) return std::unexpected(failure);
  return Claim(std::in_place_type<ForwardedToFirst>);
}

std::expected<void, std::error_code> send_raw(const std::filesystem::path& folder,
                                              std::string_view bytes) {
  auto fd = connect_to(folder);
  if (!fd) return std::unexpected(fd.error());
  const bool ok = send_all(*fd, bytes);
  ::shutdown(*fd, SHUT_WR);
  char ack = 0;
  // Any single byte counts as the answer here, unlike in claim_instance, which wants '1'.
  const bool acked = ok && wait_for(*fd, POLLIN) && ::recv(*fd, &ack, 1, 0) == 1;
  ::close(*fd);
  if (!acked) return std::unexpected(std::make_error_code(std::errc::connection_aborted));
  return {};
}

}  // namespace orvel::platform
