#pragma once
// The computer's own stable identifier: systemd's /etc/machine-id, else the
// D-Bus copy of it.
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace orvel::platform {

// The first candidate that reads and is not empty, with one trailing line
// feed removed. Raw bytes: not necessarily UTF-8. None when no file reads.
std::optional<std::string> machine_guid();
std::optional<std::string> machine_guid(std::span<const std::filesystem::path> candidates);

}  // namespace orvel::platform
