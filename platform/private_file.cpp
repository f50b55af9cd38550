#include "platform/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/atomic_file.hpp"
#include "platform/file_layer.hpp"
#include "platform/private_folder.hpp"

namespace orvel::platform {
namespace {

constexpr std::size_t kReadCap = 1 << 20;

std::error_code errno_code(int e) { return {e, std::generic_category()}; }

// The mode of a folder of this user (links to one followed); EPERM for
// anything else.
std::expected<mode_t, std::error_code> own_folder_mode(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::unexpected(errno_code(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::unexpected(errno_code(EPERM));
  return st.st_mode;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<void, std::error_code> make_private_folder(const std::filesystem::path& dir) {
  if (auto made = make_dirs(dir, 0700); !made) return made;
  auto mode = own_folder_mode(dir);
  if (!mode) return std::unexpected(mode.error());
  // A folder of ours left open to others is closed again: a private file
  // in it would not be trusted when read back.
  if ((*mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(errno_code(errno));
  return {};
}

std::expected<std::string, std::error_code> read_private_file(const std::filesystem::path& file) {
  auto folder = file.parent_path();
  if (folder.empty()) folder = ".";
  auto folder_mode = own_folder_mode(folder);
  if (!folder_mode) return std::unexpected(folder_mode.error());
  // As ssh does with a private key: a folder others may write to could have
  // had the file put there, and a file others may read is no secret.
  if ((*folder_mode & (S_IWGRP | S_IWOTH)) != 0) return std::unexpected(errno_code(EACCES));
  // O_NONBLOCK: a FIFO put in the file's place must not hold the reader.
  Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno_code(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_code(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(errno_code(EINVAL));
  if (st.st_uid != ::geteuid()) return std::unexpected(errno_code(EPERM));
  if ((st.st_mode & 077) != 0) return std::unexpected(errno_code(EACCES));
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_code(errno));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > kReadCap) return std::unexpected(errno_code(EFBIG));
  }
  return out;
}

std::expected<void, std::error_code> write_private_file(const std::filesystem::path& file,
                                                        std::string_view bytes) {
  auto folder = file.parent_path();
  if (folder.empty()) folder = ".";
  if (auto made = make_private_folder(folder); !made) return made;
  WriteOptions options;
  options.mode = 0600;
  return write_file_atomic(file, bytes, options);
}

std::expected<std::filesystem::path, std::error_code> fallback_data_folder() {
  return runtime_folder();
}

}  // namespace orvel::platform
