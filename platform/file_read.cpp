/*
 * Reads regular files through one shared path: open_regular opens the file and checks its type on
 * the descriptor, then read_all loops until a read gives zero bytes and hands each piece to a
 * lambda. read_file's lambda enforces the cap and appends; read_file_chunks' lambda passes the
 * piece on to the caller. Errors travel back unchanged, and the UniqueFd closes the file on every
 * way out.
 */
#include "platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_layer.hpp"
#include "platform/last_error.hpp"
#include "platform/unique_fd.hpp"

namespace orvel::platform {
namespace {

// No single reservation is larger than this: a size the file reports is a
// hint, not a promise (a sparse file claims terabytes).
constexpr std::size_t kMaxReserve = std::size_t{64} << 20;

// Opens a regular file for reading; the fstat refuses anything else.
std::expected<UniqueFd, std::error_code> open_regular(const std::filesystem::path& path,
                                                      struct stat& st) {
  auto fd = open_for_read(path);
  if (!fd) return std::unexpected(fd.error());
  // Asks about the open descriptor, not the path, so the type and size belong to the very file
  // that will be read even if the name is replaced meanwhile.
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return std::move(*fd);
}

// An error from `chunk` ends the loop and becomes the result. The view it gets points into
// `buffer` and is overwritten by the next read. `buffer` must not be empty: a zero-length read
// gives 0, which would pass for the end of the file.
template <class Chunk>
std::expected<void, std::error_code> read_all(int fd, std::span<char> buffer, Chunk&& chunk) {
  for (;;) {
    auto n = read_some(fd, buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return {};
    if (auto r = chunk(std::string_view(buffer.data(), *n)); !r) return r;
  }
}

}  // namespace

bool is_no_file(const std::error_code& error) {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      std::size_t max_bytes) {
  struct stat st {};
  auto fd = open_regular(path, st);
  if (!fd) return std::unexpected(fd.error());
  const auto reported = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // Refuses before anything is reserved. A reported size of 0 proves nothing, so such a file is
  // still read to its end.
  if (reported > max_bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  std::string out;
  // A file reporting 200 MiB with no cap reserves 64 MiB here and grows by appending after that.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(reported, kMaxReserve)));
  char buffer[1 << 16];
  auto done = read_all(fd->get(), buffer,
                       [&](std::string_view chunk) -> std::expected<void, std::error_code> {
                         // The file may grow after the fstat.
                         if (chunk.size() > max_bytes - out.size())
                           return std::unexpected(std::make_error_code(std::errc::file_too_large));
                         // Reached only when the chunk fits, so out.size() never passes max_bytes
                         // and the subtraction above cannot wrap: with a cap of 100 and 90 bytes
                         // held, a chunk of 11 is refused and one of 10 is kept.
                         out.append(chunk);
                         return {};
                       });
  if (!done) return std::unexpected(done.error());
  return out;
}

std::expected<void, std::error_code> read_file_chunks(
    const std::filesystem::path& path, std::span<char> buffer,
    const std::function<void(std::string_view)>& chunk) {
  struct stat st {};
  auto fd = open_regular(path, st);
  if (!fd) return std::unexpected(fd.error());
  ::posix_fadvise(fd->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return read_all(fd->get(), buffer,
                  [&](std::string_view bytes) -> std::expected<void, std::error_code> {
                    chunk(bytes);
                    return {};
                  });
}

}  // namespace orvel::platform
