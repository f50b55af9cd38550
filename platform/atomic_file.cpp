#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "platform/file_layer.hpp"
#include "platform/file_read.hpp"
#include "platform/last_error.hpp"

namespace orvel::platform {
namespace {

namespace fs = std::filesystem;

std::string random_tag() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char hex[] = "0123456789abcdef";
  std::string tag;
  auto n = rng();
  for (int i = 0; i < 12; ++i, n >>= 4) tag.push_back(hex[n & 0xF]);
  return tag;
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The permission bits of the file being replaced, when it is a regular
// file; a private mode (no group or other bits) stays private.
std::optional<mode_t> kept_mode(const fs::path& target, unsigned requested) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  mode_t kept = st.st_mode & 07777;
  if ((requested & 077) == 0) kept &= ~static_cast<mode_t>(077);
  return kept;
}

std::unexpected<WriteFailure> failure(std::error_code error, fs::path path) {
  return std::unexpected(WriteFailure{error, std::move(path)});
}

// Copies the source into the temporary through one buffer; a write that
// fails ends the copy, a source that cannot be read is named.
std::expected<void, WriteFailure> copy_into(int fd, const fs::path& temp, const fs::path& source) {
  std::error_code write_error;
  std::vector<char> buffer(std::size_t{1} << 16);
  auto read = read_file_chunks(source, buffer, [&](std::string_view piece) {
    if (write_error) return;
    if (auto w = write_all(fd, piece); !w) write_error = w.error();
  });
  if (write_error) return failure(write_error, temp);
  if (!read) return failure(read.error(), source);
  return {};
}

// Fills the open temporary and flushes it; every failure but an unreadable
// source names the temporary.
std::expected<void, WriteFailure> fill_temp(UniqueFd fd, const fs::path& temp,
                                            const WriteContent& content, std::optional<mode_t> mode,
                                            bool flush) {
  if (mode && ::fchmod(fd.get(), *mode) != 0) return failure(last_error(), temp);
  if (const auto* bytes = std::get_if<std::string_view>(&content)) {
    if (auto w = write_all(fd.get(), *bytes); !w) return failure(w.error(), temp);
  } else if (auto copied = copy_into(fd.get(), temp, std::get<FileContent>(content).path);
             !copied) {
    return copied;
  }
  if (flush)
    if (auto r = sync_file(fd.get()); !r) return failure(r.error(), temp);
  if (!fd.close()) return failure(last_error(), temp);
  return {};
}

}  // namespace

std::expected<void, WriteFailure> write_file_atomic(const fs::path& target,
                                                    const WriteContent& content,
                                                    const WriteOptions& options) {
  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  fs::path temp;
  std::expected<UniqueFd, std::error_code> fd;
  if (options.temp_name) {
    if (!is_plain_file_name(*options.temp_name))
      return failure(std::make_error_code(std::errc::invalid_argument), target);
    temp = folder / *options.temp_name;
    // A fixed name may be a leftover of an interrupted write: it goes first,
    // so the temporary is always made fresh and never reached through a link.
    if (auto r = remove_file(temp); !r) return failure(r.error(), temp);
    fd = open_for_write(temp, O_CREAT | O_EXCL, options.mode);
  } else {
    // A name taken already (a leftover, or a process forked with the same
    // random state) means another name, never someone else's file.
    for (int attempt = 0; attempt < 8; ++attempt) {
      // Appended piece by piece: GCC 12 takes `"." + std::string` for an
      // overlapping copy (-Wrestrict) in optimised builds.
      std::string name(1, '.');
      name += target.filename().native();
      name += '.';
      name += random_tag();
      name += kTempSuffix;
      temp = folder / name;
      fd = open_for_write(temp, O_CREAT | O_EXCL, options.mode);
      if (fd || fd.error() != std::errc::file_exists) break;
    }
  }
  if (!fd) return failure(fd.error(), temp);
  auto written =
      fill_temp(std::move(*fd), temp, content, kept_mode(target, options.mode), options.sync_file);
  if (written) {
    if (auto moved = rename_path(temp, target); !moved) written = failure(moved.error(), target);
  }
  if (!written) {
    // The first failure is the one to answer; the temporary goes either way.
    (void)remove_file(temp);
    return written;
  }
  if (options.sync_folder)
    if (auto synced = sync_folder(folder); !synced) return failure(synced.error(), target);
  return {};
}

}  // namespace orvel::platform
