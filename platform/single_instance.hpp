#pragma once
// One running instance per user: a lock file held for the process's life and
// a unix socket beside it, through which a second launch hands its argument
// list and working folder to the first and then ends.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace orvel::platform {

// What a second launch forwards.
struct Forwarded {
  std::vector<std::string> args;
  std::string cwd;
};

// Bounds on what the first instance reads from a second one.
inline constexpr std::size_t kMaxForwardBytes = 64 * 1024;
inline constexpr std::size_t kMaxForwardArgs = 64;

// The first instance: holds the lock and the listening socket.
class InstanceServer {
 public:
  InstanceServer(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}
  ~InstanceServer();
  InstanceServer(InstanceServer&& o) noexcept;
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;
  InstanceServer& operator=(InstanceServer&&) = delete;

  // Serves second launches on a thread of its own, for the process's life:
  // each connection from this same user that sends a well-formed message
  // within the bounds is handed to `on_forward` (on that thread). Others are
  // dropped.
  void serve(std::function<void(Forwarded)> on_forward);

  // Serves exactly one connection on the calling thread (tests). False when
  // it was refused.
  bool serve_one(const std::function<void(Forwarded)>& on_forward);

 private:
  int lock_fd_ = -1;
  int listen_fd_ = -1;
};

// The outcome of claiming the instance in `folder`: this process is the
// first (the server), or another instance took what was forwarded.
struct ForwardedToFirst {};
using Claim = std::variant<InstanceServer, ForwardedToFirst>;

// Takes the lock, or forwards `forward` to the instance that holds it. A
// first instance that has not begun listening yet is waited for briefly.
std::expected<Claim, std::error_code> claim_instance(const std::filesystem::path& folder,
                                                     const Forwarded& forward);

// The message format, exposed for tests: counts and lengths as 4-byte
// little-endian numbers, then the bytes.
std::string encode_forward(const Forwarded& f);
std::expected<Forwarded, std::error_code> decode_forward(std::string_view bytes);

// Sends raw bytes to the socket in `folder` (tests of what the server refuses).
std::expected<void, std::error_code> send_raw(const std::filesystem::path& folder,
                                              std::string_view bytes);

}  // namespace orvel::platform
