#pragma once
// Folders and files that only this user may read. With no per-user
// encryption at hand, the protection is ownership and mode: folders 0700,
// files 0600, and a folder or file owned by another user, or a link put in
// the file's place, is not trusted.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orvel::platform {

// Creates the folder and its missing parents with mode 0700, and sets an
// existing folder of this user's that is open to others back to 0700. Fails
// with EPERM when what stands there is not a folder owned by this user.
std::expected<void, std::error_code> make_private_folder(const std::filesystem::path& dir);

// The content of a regular file that belongs to this user, in a folder that
// belongs to this user. A link in the file's place fails (ELOOP), so does a
// foreign owner (EPERM), a special file (EINVAL), a file with any group or
// other permission bit or a folder that group or others may write to
// (EACCES); at most 1 MiB is read (EFBIG beyond).
std::expected<std::string, std::error_code> read_private_file(const std::filesystem::path& file);

// make_private_folder of the file's folder, then the durable write helper
// with mode 0600.
std::expected<void, std::error_code> write_private_file(const std::filesystem::path& file,
                                                        std::string_view bytes);

// A folder of this user's own for the program's data when the usual data
// folder is not known: the runtime folder (private_folder.hpp), created 0700;
// a link, or a folder of that name that is someone else's or open to
// others, is refused (an error).
std::expected<std::filesystem::path, std::error_code> fallback_data_folder();

}  // namespace orvel::platform
