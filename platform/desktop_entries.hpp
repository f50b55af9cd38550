#pragma once
// The desktop's entries for this program: the link-scheme handler in the
// user's applications folder, and the start-with-the-session entry in the
// user's autostart folder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orvel::platform {

// A word every opener runs as it stands: UTF-8, and each ASCII character
// in it a letter, a digit or one of "/._-+,:@=". None of them is reserved
// by the entry format or expanded by a shell; xdg-open on a session with no
// known desktop reads the Exec line with the shell's word splitting and
// pattern matching and without its quoting, and runs only such a word
// right.
bool plain_word(std::string_view word);

// The Exec= value that runs `program` with `args` (already field codes or
// plain words): the path bare when it is plain, else quoted and escaped,
// and handed to /bin/sh when it holds a '%' (see the source). None for a
// path that holds an ASCII control character (a line break, a tab, NUL,
// ESC, DEL …) or is not UTF-8.
std::expected<std::string, std::error_code> exec_line(const std::filesystem::path& program,
                                                      std::string_view args);

// Where the program keeps a link to itself for the entries to name:
// <data folder>/bin/orvelbackup.
std::optional<std::filesystem::path> launcher_link();

// The path the entries name for `program`: the program itself when its path
// is plain; else the launcher link, pointed at the program, when the link's
// own path is plain and it can be made; else the program, which the entry
// then quotes (a desktop that reads the quoting runs it, xdg-open as above
// runs nothing).
std::filesystem::path entry_program(const std::filesystem::path& program);

// Writes <data home>/applications/<file_name> naming `program` (as
// entry_program gives it) as the handler
// of x-scheme-handler/<scheme>, then asks `xdg-mime` (in the background, its
// outcome ignored) to make it the default for that scheme.
std::expected<void, std::error_code> register_scheme_handler(const std::filesystem::path& program,
                                                             std::string_view file_name,
                                                             std::string_view app_name,
                                                             std::string_view scheme);

// The start-with-the-session entry <config home>/autostart/<file_name>,
// launching `program --hidden` (as entry_program gives it).
std::expected<void, std::error_code> enable_autostart(const std::filesystem::path& program,
                                                      std::string_view file_name,
                                                      std::string_view app_name);
std::expected<void, std::error_code> disable_autostart(std::string_view file_name);
std::expected<bool, std::error_code> autostart_enabled(std::string_view file_name);

// Where the entries go, for tests.
std::expected<std::filesystem::path, std::error_code> autostart_entry(std::string_view file_name);
std::expected<std::filesystem::path, std::error_code> application_entry(std::string_view file_name);

}  // namespace orvel::platform
