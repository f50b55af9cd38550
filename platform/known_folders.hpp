#pragma once
// The user's folders the program reads and keeps its state in.
#include <filesystem>
#include <optional>

namespace orvel::platform {

// The user's home folder: $HOME when it is an absolute path, else the
// account's entry in the user database. None when neither gives one.
std::optional<std::filesystem::path> home_folder();

// Where per-user application data lives: $XDG_DATA_HOME when it is an
// absolute path, else ~/.local/share. None when no home folder is known.
std::optional<std::filesystem::path> local_app_data();

// The program's own data folder: local_app_data()/orvelbackup.
std::optional<std::filesystem::path> data_folder();

// Per-user configuration: $XDG_CONFIG_HOME when absolute, else ~/.config.
std::optional<std::filesystem::path> config_home();

// Per-user cache: $XDG_CACHE_HOME when absolute, else ~/.cache.
std::optional<std::filesystem::path> cache_home();

}  // namespace orvel::platform
