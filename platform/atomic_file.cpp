#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <random>
#include <utility>

#include "platform/file_layer.hpp"

namespace orvel::platform {
namespace {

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
std::optional<mode_t> kept_mode(const std::filesystem::path& target, unsigned requested) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  mode_t kept = st.st_mode & 07777;
  if ((requested & 077) == 0) kept &= ~static_cast<mode_t>(077);
  return kept;
}

std::error_code last_error() { return {errno, std::generic_category()}; }

std::expected<void, std::error_code> write_temp(UniqueFd fd, std::string_view bytes,
                                                std::optional<mode_t> mode) {
  if (mode && ::fchmod(fd.get(), *mode) != 0) return std::unexpected(last_error());
  if (auto r = write_all(fd.get(), bytes); !r) return r;
  if (auto r = sync_file(fd.get()); !r) return r;
  if (!fd.close()) return std::unexpected(last_error());
  return {};
}

}  // namespace

std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target,
                                                       std::string_view bytes,
                                                       const WriteOptions& options) {
  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string name;
  if (options.temp_name) {
    if (!is_plain_file_name(*options.temp_name))
      return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    name = *options.temp_name;
  } else {
    name = "." + target.filename().string() + "." + random_tag() + std::string(kTempSuffix);
  }
  auto temp = folder / name;

  // A fixed name may be a leftover of an interrupted write: it goes first,
  // so the temporary is always made fresh and never reached through a link.
  if (options.temp_name)
    if (auto r = remove_file(temp); !r) return r;
  auto fd = open_for_write(temp, O_CREAT | O_EXCL, options.mode);
  if (!fd) return std::unexpected(fd.error());
  auto written = write_temp(std::move(*fd), bytes, kept_mode(target, options.mode));
  if (written) written = rename_path(temp, target);
  if (!written) {
    // The first failure is the one to answer; the temporary goes either way.
    (void)remove_file(temp);
    return written;
  }
  if (options.sync_folder) return sync_folder(folder);
  return {};
}

}  // namespace orvel::platform
