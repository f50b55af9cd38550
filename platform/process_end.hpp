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

// The working folder of this process; empty when it cannot be read.
std::filesystem::path working_folder();

}  // namespace orvel::platform
