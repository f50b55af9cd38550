#include "platform/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/environment.hpp"

namespace orvel::platform {

std::optional<std::filesystem::path> home_folder() {
  if (auto home = env("HOME"); home && !home->empty() && home->front() == '/')
    return std::filesystem::path(*home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found ||
      !found->pw_dir)
    return std::nullopt;
  std::filesystem::path dir(found->pw_dir);
  if (!dir.is_absolute()) return std::nullopt;
  return dir;
}

namespace {

// An XDG base folder: the variable when it names an absolute path (a
// relative one is invalid and ignored, as the base-directory rules say),
// else `fallback` under the home folder.
std::optional<std::filesystem::path> base_folder(const char* variable,
                                                 const std::filesystem::path& fallback) {
  if (auto xdg = env(variable); xdg && !xdg->empty() && xdg->front() == '/')
    return std::filesystem::path(*xdg);
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / fallback;
}

}  // namespace

std::optional<std::filesystem::path> local_app_data() {
  return base_folder("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

std::optional<std::filesystem::path> data_folder() {
  auto base = local_app_data();
  if (!base) return std::nullopt;
  return *base / "orvelbackup";
}

std::optional<std::filesystem::path> config_home() {
  return base_folder("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> cache_home() {
  return base_folder("XDG_CACHE_HOME", ".cache");
}

}  // namespace orvel::platform
