#pragma once
// Ending the process and learning about it.
#include <filesystem>
#include <optional>

namespace orvel::platform {

// Flushes the standard streams and ends the process at once with `status`,
// without running static destructors or exit handlers, which could race
// threads that are still running.
[[noreturn]] void end_process(int status);

// The running program's own executable.
std::optional<std::filesystem::path> own_executable();

// The AppImage this process runs from: $APPIMAGE when it is an absolute
// path; none otherwise.
std::optional<std::filesystem::path> running_appimage();

// What starts this program again from outside (desktop entries, a restart):
// the AppImage when running from one, since its executable lies on a mount
// that is gone once the program ends; else the executable itself.
std::optional<std::filesystem::path> launch_path();

// The working folder of this process; empty when it cannot be read.
std::filesystem::path working_folder();

}  // namespace orvel::platform
