/*
 * Creates folders and checks that they are private to this user. runtime_folder picks a path and
 * hands it to ensure_private_folder, which creates first and checks afterwards, so a folder that
 * was already there must pass the same test as a new one. create_private_folder on its own leaves
 * owner and mode unchecked.
 */
#include "platform/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/environment.hpp"
#include "platform/known_folders.hpp"
#include "platform/last_error.hpp"

namespace orvel::platform {

namespace {

std::expected<void, std::error_code> check_private(const std::filesystem::path& dir) {
  struct stat st {};
  // lstat does not follow a link, so a link to a folder fails the S_ISDIR test below.
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(st.st_mode))
    return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  // 077 covers every group and other bit: 0700 passes, 0750 does not.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return std::unexpected(std::make_error_code(std::errc::permission_denied));
  return {};
}

}  // namespace

std::expected<void, std::error_code> create_private_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  // The error is dropped here, as a parent that is still missing makes mkdir fail.
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_error());
  struct stat st {};
  // EEXIST also comes for a plain file, so the type is looked at; stat follows links, so a link to
  // a folder passes.
  if (::stat(dir.c_str(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(st.st_mode))
    return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  return {};
}

std::expected<void, std::error_code> ensure_private_folder(const std::filesystem::path& dir) {
  if (auto r = create_private_folder(dir); !r) return r;
  return check_private(dir);
}

std::expected<std::filesystem::path, std::error_code> runtime_folder() {
  std::filesystem::path base;
  if (auto xdg = env("XDG_RUNTIME_DIR"); xdg && !xdg->empty() && xdg->front() == '/') {
    base = std::filesystem::path(*xdg) / "orvelbackup";
  } else if (auto cache = cache_home()) {
    // Never a name under /tmp: another user could make it first (a folder
    // or a link) and every start would fail.
    base = *cache / "orvelbackup";
  } else {
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
  if (auto r = ensure_private_folder(base); !r) return std::unexpected(r.error());
  return base;
}

}  // namespace orvel::platform
