#pragma once
// Showing a file to the user in the desktop's file manager.
#include <filesystem>

namespace orvel::platform {

// Asks the file manager over D-Bus (org.freedesktop.FileManager1 ShowItems)
// to open the file's folder with the file selected; when no file manager
// answers that, opens the folder with its default application. Bounded in
// time; false when neither worked.
bool reveal_file(const std::filesystem::path& file);

}  // namespace orvel::platform
