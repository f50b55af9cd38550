#pragma once
// Files that must be new: created only where nothing is, never through a
// link, so a file or link planted at the name is left alone.
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace orvel::platform {

// True when anything is at the path: a file, a folder, a link (even a
// broken one) or another entry. A path that cannot be examined for any
// other reason (no such entry, no access) counts as free.
bool entry_exists(const std::filesystem::path& path);

// Creates the file with O_CREAT|O_EXCL|O_NOFOLLOW and `mode`, writes
// `bytes` exactly and syncs it. An entry already there fails with EEXIST and
// is not touched; a failed write removes what it had created.
std::expected<void, std::error_code> create_new_file(const std::filesystem::path& path,
                                                     std::string_view bytes, unsigned mode);

}  // namespace orvel::platform
