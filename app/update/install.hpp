#pragma once
// Putting a verified installer in place. Only a copy running as an AppImage
// can replace itself; any other installation belongs to the package manager.
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/update/updater.hpp"

namespace orvel::update {

// The AppImage this process runs from ($APPIMAGE); none otherwise.
std::optional<std::filesystem::path> running_appimage();

// The failure of an installation that cannot replace itself.
UpdateFailure package_manager_failure();

// Writes `installer` next to the AppImage, executable, and renames it over
// the old one: a crash leaves the old or the new file, never half of one.
std::expected<void, UpdateFailure> install_appimage(const std::filesystem::path& appimage,
                                                    std::string_view installer);

}  // namespace orvel::update
