#pragma once
// Replacing the running program with another executable.
#include <filesystem>
#include <span>
#include <string>

namespace orvel::platform {

// Flushes the standard streams and replaces this process with `program`,
// handing it `args` (the program's own path first). Files opened
// close-on-exec, the single-instance lock among them, are released. Returns
// only when the replacement failed, with the system's error text.
std::string replace_process(const std::filesystem::path& program,
                            std::span<const std::string> args);

}  // namespace orvel::platform
