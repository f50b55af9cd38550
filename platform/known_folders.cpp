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

std::optional<std::filesystem::path> local_app_data() {
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
    return std::filesystem::path(*xdg);
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::optional<std::filesystem::path> data_folder() {
  auto base = local_app_data();
  if (!base) return std::nullopt;
  return *base / "orvelbackup";
}

std::optional<std::filesystem::path> config_home() {
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
    return std::filesystem::path(*xdg);
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".config";
}

}  // namespace orvel::platform
