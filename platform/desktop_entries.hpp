#pragma once
// The desktop's entries for this program: the link-scheme handler in the
// user's applications folder, and the start-with-the-session entry in the
// user's autostart folder.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orvel::platform {

// The Exec= value that runs `program` with `args` (already field codes or
// plain words): the path bare, or quoted and escaped where it holds a
// character desktop entries reserve, and handed to /bin/sh when it holds a
// '%' (see the source). None for a path
// that holds an ASCII control character (a line break, a tab, NUL, ESC,
// DEL …) or is not UTF-8.
std::expected<std::string, std::error_code> exec_line(const std::filesystem::path& program,
                                                      std::string_view args);

// Writes <data home>/applications/<file_name> naming `program` as the handler
// of x-scheme-handler/<scheme>, then asks `xdg-mime` (in the background, its
// outcome ignored) to make it the default for that scheme.
std::expected<void, std::error_code> register_scheme_handler(const std::filesystem::path& program,
                                                             std::string_view file_name,
                                                             std::string_view app_name,
                                                             std::string_view scheme);

// The start-with-the-session entry <config home>/autostart/<file_name>,
// launching `program --hidden`.
std::expected<void, std::error_code> enable_autostart(const std::filesystem::path& program,
                                                      std::string_view file_name,
                                                      std::string_view app_name);
std::expected<void, std::error_code> disable_autostart(std::string_view file_name);
std::expected<bool, std::error_code> autostart_enabled(std::string_view file_name);

// Where the entries go, for tests.
std::expected<std::filesystem::path, std::error_code> autostart_entry(std::string_view file_name);
std::expected<std::filesystem::path, std::error_code> application_entry(std::string_view file_name);

}  // namespace orvel::platform
