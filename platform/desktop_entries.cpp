#include "platform/desktop_entries.hpp"

#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/known_folders.hpp"

extern char** environ;

namespace orvel::platform {

namespace {

std::error_code no_home() { return std::make_error_code(std::errc::no_such_file_or_directory); }

// Runs a program found on PATH without a shell and reaps it on a thread of
// its own, so the caller never waits.
void run_detached(std::vector<std::string> argv) {
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return;
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
}

std::expected<void, std::error_code> write_entry(const std::filesystem::path& file,
                                                 const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(ec);
  return write_file_atomic(file, text);
}

// One Exec argument in double quotes. Inside the quotes '"', '`', '$' and
// '\' take a backslash; every backslash is then doubled again by the string
// rules of the entry file, and '%' is doubled so it is no field code.
std::string quoted_argument(std::string_view word) {
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The characters the entry format reserves in an Exec word: a word holding
// one must be quoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// One Exec word, bare when it may be: desktops that do not parse the
// quoting (xdg-open on a session without GNOME or KDE takes the first word
// as it stands) then still find the program. '%' is doubled either way.
std::string exec_word(std::string_view word) {
  if (word.empty() || word.find_first_of(kReserved) != std::string_view::npos)
    return quoted_argument(word);
  std::string bare;
  for (char c : word) {
    if (c == '%') bare += '%';
    bare += c;
  }
  return bare;
}

}  // namespace

std::expected<std::string, std::error_code> exec_line(const std::filesystem::path& program,
                                                      std::string_view args) {
  const std::string path = program.string();
  // An entry is UTF-8 text of one line per key, and its string values hold
  // no ASCII control character (a tab, ESC, DEL …): such a path cannot be
  // named in a valid entry.
  const bool control = std::any_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  if (control || !g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  std::string line;
  // GLib looks the program up on loading the entry before it undoes "%%",
  // so a program path holding '%' is never found and the entry never loads.
  // Such a path goes as an argument of the shell, which starts it unchanged.
  if (path.find('%') != std::string::npos)
    line = "/bin/sh -c " + quoted_argument("exec \"$0\" \"$@\"") + " ";
  line += exec_word(path);
  if (!args.empty()) {
    line += ' ';
    line += args;
  }
  return line;
}

std::expected<std::filesystem::path, std::error_code> autostart_entry(std::string_view file_name) {
  auto config = config_home();
  if (!config) return std::unexpected(no_home());
  return *config / "autostart" / file_name;
}

std::expected<std::filesystem::path, std::error_code> application_entry(
    std::string_view file_name) {
  auto data = local_app_data();
  if (!data) return std::unexpected(no_home());
  return *data / "applications" / file_name;
}

std::expected<void, std::error_code> register_scheme_handler(const std::filesystem::path& program,
                                                             std::string_view file_name,
                                                             std::string_view app_name,
                                                             std::string_view scheme) {
  auto file = application_entry(file_name);
  if (!file) return std::unexpected(file.error());
  auto exec = exec_line(program, "%u");
  if (!exec) return std::unexpected(exec.error());
  const std::string mime = "x-scheme-handler/" + std::string(scheme);
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + std::string(app_name) +
                           "\nExec=" + *exec +
                           "\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + ";\n";
  if (auto r = write_entry(*file, text); !r) return r;
  run_detached({"xdg-mime", "default", std::string(file_name), mime});
  return {};
}

std::expected<void, std::error_code> enable_autostart(const std::filesystem::path& program,
                                                      std::string_view file_name,
                                                      std::string_view app_name) {
  auto file = autostart_entry(file_name);
  if (!file) return std::unexpected(file.error());
  auto exec = exec_line(program, "--hidden");
  if (!exec) return std::unexpected(exec.error());
  return write_entry(*file, "[Desktop Entry]\nType=Application\nName=" + std::string(app_name) +
                                "\nExec=" + *exec +
                                "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

std::expected<void, std::error_code> disable_autostart(std::string_view file_name) {
  auto file = autostart_entry(file_name);
  if (!file) return std::unexpected(file.error());
  std::error_code ec;
  std::filesystem::remove(*file, ec);
  if (ec) return std::unexpected(ec);
  return {};
}

std::expected<bool, std::error_code> autostart_enabled(std::string_view file_name) {
  auto file = autostart_entry(file_name);
  if (!file) return std::unexpected(file.error());
  std::error_code ec;
  const bool exists = std::filesystem::is_regular_file(*file, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ec);
  return exists;
}

}  // namespace orvel::platform
