/*
 * Finds the Downloads folder by reading the user-dirs text as plain data, without running a shell.
 * downloads_folder picks the configuration folder and loads the file; read_user_dir then goes
 * through it line by line with trim and unquote. A line that does not parse is passed over and
 * does not end the search.
 */
#include "platform/downloads_folder.hpp"

#include "platform/environment.hpp"
#include "platform/file_read.hpp"
#include "platform/known_folders.hpp"

namespace orvel::platform {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The shell-quoted value "…": backslash keeps the next character as it is.
std::optional<std::string> unquote(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::nullopt;
  s = s.substr(1, s.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out.push_back(s[++i]);
    } else if (s[i] == '"') {
      // A bare quote inside would end the value early, so text such as "a"b" is refused whole.
      return std::nullopt;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> read_user_dir(std::string_view text, std::string_view key,
                                                   const std::filesystem::path& home) {
  std::optional<std::filesystem::path> found;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = trim(text.substr(0, end));
    // A last line without a newline uses up all that is left, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos || trim(line.substr(0, eq)) != key) continue;
    auto value = unquote(trim(line.substr(eq + 1)));
    if (!value) continue;
    std::string_view v = *value;
    // The last valid entry wins, as when the shell reads the file.
    if (v == "$HOME") {
      found = home;
    } else if (v.starts_with("$HOME/")) {
      // Six characters go, the slash included, because joining a path that starts with a slash
      // would discard home. "$HOME/Files" under /home/u gives /home/u/Files.
      found = home / std::string(v.substr(6));
    } else if (v.starts_with('/')) {
      found = std::filesystem::path(std::string(v));
    }
  }
  return found;
}

std::optional<std::filesystem::path> downloads_folder() {
  auto home = home_folder();
  if (!home) return std::nullopt;
  std::filesystem::path config;
  // A relative value is treated like an unset one.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
    config = *xdg;
  else
    config = *home / ".config";
  auto text = read_file(config / "user-dirs.dirs");
  if (!text) return std::nullopt;
  return read_user_dir(*text, "XDG_DOWNLOAD_DIR", *home);
}

}  // namespace orvel::platform
