#include "platform/desktop_entries.hpp"

#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/known_folders.hpp"
#include "platform/last_error.hpp"
#include "platform/private_folder.hpp"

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

// One Exec word: bare when it is plain (a plain word holds no '%'), else quoted.
std::string exec_word(std::string_view word) {
  return plain_word(word) ? std::string(word) : quoted_argument(word);
}

// The link's temporaries: a name of their own per try, so two writers
// never take one another's.
std::atomic<unsigned> link_tries{0};

// Points `link` at `target`, replacing what stands there in one rename, so
// an opener never finds no link at all.
std::expected<void, std::error_code> point_link(const std::filesystem::path& link,
                                                const std::filesystem::path& target) {
  std::error_code ec;
  const auto now = std::filesystem::read_symlink(link, ec);
  if (!ec && now == target) return {};
  const std::filesystem::path temp =
      link.parent_path() /
      ("." + link.filename().string() + "." + std::to_string(::getpid()) + "-" +
       std::to_string(link_tries.fetch_add(1)) + std::string(kTempSuffix));
  if (::symlink(target.c_str(), temp.c_str()) != 0) return std::unexpected(last_error());
  if (::rename(temp.c_str(), link.c_str()) != 0) {
    auto error = last_error();
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace

bool plain_word(std::string_view word) {
  if (word.empty()) return false;
  if (!g_utf8_validate(word.data(), static_cast<gssize>(word.size()), nullptr)) return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return byte >= 0x80 || alnum || std::string_view("/._-+,:@=").find(c) != std::string_view::npos;
  });
}

std::optional<std::filesystem::path> launcher_link() {
  auto data = data_folder();
  if (!data) return std::nullopt;
  return *data / "bin" / "orvelbackup";
}

std::filesystem::path entry_program(const std::filesystem::path& program) {
  // A NUL would cut the link's target short: no such path exists to link.
  const std::string& path = program.native();
  if (plain_word(path) || !program.is_absolute() || path.find('\0') != std::string::npos)
    return program;
  auto link = launcher_link();
  if (!link || !plain_word(link->string())) return program;
  if (!create_private_folder(link->parent_path().parent_path()) ||
      !create_private_folder(link->parent_path()) || !point_link(*link, program))
    return program;
  return *link;
}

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
  auto exec = exec_line(entry_program(program), "%u");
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
  auto exec = exec_line(entry_program(program), "--hidden");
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
