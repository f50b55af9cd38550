#pragma once
// The identifier by which the sync server tells this user's computers apart.
// Only a digest of the system's machine id leaves the computer.
#include <filesystem>
#include <optional>
#include <string>

namespace orvel::client {

// 64 lower-case hex characters; never fails. Falls back to (and creates) the
// "machine-id" file of the data folder when the system has no usable id.
std::string machine_id(const std::filesystem::path& data_dir);

// The same with the system's id given (none when it could not be read).
std::string machine_id_from(const std::optional<std::string>& system_id,
                            const std::filesystem::path& data_dir);

}  // namespace orvel::client
