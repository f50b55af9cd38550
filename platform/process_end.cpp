/*
 * Ends the process and finds the paths it runs from, through /proc and the environment; a path
 * that cannot be found comes back as none or empty.
 */
#include "platform/process_end.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/environment.hpp"

namespace orvel::platform {

void end_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  // _exit leaves stdio buffers unwritten; a null argument flushes all open output streams.
  std::fflush(nullptr);
  ::_exit(status);
}

std::optional<std::filesystem::path> own_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> running_appimage() {
  auto value = env("APPIMAGE");
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> launch_path() {
  // Asked first, since own_executable can succeed inside an AppImage too.
  if (auto appimage = running_appimage()) return appimage;
  return own_executable();
}

std::filesystem::path working_folder() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path() : p;
}

}  // namespace orvel::platform
