#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "platform/file_stat.hpp"

namespace orvel::platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::string random_tag() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char hex[] = "0123456789abcdef";
  std::string tag;
  auto n = rng();
  for (int i = 0; i < 12; ++i, n >>= 4) tag.push_back(hex[n & 0xF]);
  return tag;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target,
                                                       std::string_view bytes,
                                                       const WriteOptions& options) {
  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  auto temp =
      folder / ("." + target.filename().string() + "." + random_tag() + std::string(kTempSuffix));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
  if (fd < 0) return std::unexpected(last_error());
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  auto error = last_error();
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = last_error();
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    error = last_error();
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  if (options.sync_folder) {
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return {};
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  std::string out;
  if (auto st = stat_path(path); st && st->is_file) out.reserve(st->size);
  char buffer[1 << 16];
  auto done = read_file_chunks(path, buffer, [&](std::string_view chunk) { out.append(chunk); });
  if (!done) return std::unexpected(done.error());
  return out;
}

}  // namespace orvel::platform
