#pragma once
// Folders only this user may enter: the per-user runtime folder for the
// single-instance lock and socket, and the program's data folder.
#include <expected>
#include <filesystem>
#include <system_error>

namespace orvel::platform {

// Creates `dir` with mode 0700 when it is missing (its parents with the
// default mode), then checks it: a real folder (not a link), owned by this
// user, with no rights for group or others.
std::expected<void, std::error_code> ensure_private_folder(const std::filesystem::path& dir);

// Creates `dir` with mode 0700 when it is missing (its parents with the
// default mode); a folder that is already there is taken as it is.
std::expected<void, std::error_code> create_private_folder(const std::filesystem::path& dir);

// The program's runtime folder: $XDG_RUNTIME_DIR/orvelbackup when that
// variable names an absolute folder, else <cache home>/orvelbackup; created
// 0700 and checked as above, never a shared name such as one under /tmp.
std::expected<std::filesystem::path, std::error_code> runtime_folder();

}  // namespace orvel::platform
