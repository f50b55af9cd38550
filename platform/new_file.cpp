/*
 * Creates files exclusively and tests whether a name is taken. create_new_file keeps the first
 * error from the write, sync and close steps, and any such error removes the file again.
 */
#include "platform/new_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/last_error.hpp"

namespace orvel::platform {

bool entry_exists(const std::filesystem::path& path) {
  // lstat examines a link itself, so a broken one still counts as present.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::expected<void, std::error_code> create_new_file(const std::filesystem::path& path,
                                                     std::string_view bytes, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(last_error());
  int error = 0;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // A short write leaves the rest in `bytes` for the next round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // close can report a late write failure; it counts only when nothing failed earlier. The saved
  // `error` also survives the unlink below, which may change errno.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    // The name stays free: a half-written file is worse than none.
    ::unlink(path.c_str());
    return std::unexpected(std::error_code(error, std::generic_category()));
  }
  return {};
}

}  // namespace orvel::platform
