#pragma once
// The user's Downloads folder, as the desktop's user-dirs file names it.
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvel::platform {

// XDG_DOWNLOAD_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (else
// ~/.config/user-dirs.dirs): "$HOME/…" or an absolute path. None when the
// file or the entry is missing or unusable. The folder need not exist.
std::optional<std::filesystem::path> downloads_folder();

// The same reading of one user-dirs text, for a given home folder.
std::optional<std::filesystem::path> read_user_dir(std::string_view user_dirs_text,
                                                   std::string_view key,
                                                   const std::filesystem::path& home);

}  // namespace orvel::platform
