/*
 * Finds client folders by probing for their settings folders, and looks through the process list
 * for a running client. find_installs chooses between the override folder and the packages folder;
 * both ways end in read_install, which asks has_client_folders before it reads a version.
 * client_running lower-cases each process's texts and leaves the decision to is_client_process,
 * which compares them with lower-case words.
 */
#include "core/client/installs.hpp"

#include <system_error>

#include "core/text/text.hpp"
#include "platform/environment.hpp"
#include "platform/file_read.hpp"
#include "platform/known_folders.hpp"
#include "platform/processes.hpp"

namespace orvel::client {

namespace {

constexpr std::string_view kVersionFile = "package.json.version";
// A version number; a file much longer is not one.
constexpr std::size_t kMaxVersionBytes = 4096;

std::optional<std::string> read_version(const std::filesystem::path& dir) {
  // The client folder's own file first, then the one the launcher keeps
  // three levels up. ".." is joined as it stands, not resolved.
  const std::filesystem::path candidates[] = {dir / kVersionFile,
                                              dir / ".." / ".." / ".." / kVersionFile};
  // A file that cannot be read or is not UTF-8 passes the turn to the next candidate. Ending
  // without a version does not keep read_install from accepting the folder.
  for (const auto& path : candidates) {
    auto bytes = platform::read_file(path, kMaxVersionBytes);
    if (!bytes || !text::is_valid_utf8(*bytes)) continue;
    auto version = text::trim(*bytes);
    if (version.empty()) return std::nullopt;  // a blank file still decides
    return version;
  }
  return std::nullopt;
}

}  // namespace

bool has_client_folders(const std::filesystem::path& dir) {
  for (const char* name : {"conf", "characterdata", "minimap"}) {
    // The error code overload reports a failed check without throwing; such a folder counts as
    // absent.
    std::error_code ec;
    if (std::filesystem::is_directory(dir / name, ec)) return true;
  }
  return false;
}

std::optional<ClientInstall> read_install(const std::filesystem::path& dir, Channel channel) {
  if (!has_client_folders(dir)) return std::nullopt;
  return ClientInstall{dir, read_version(dir), channel};
}

std::vector<ClientInstall> install_candidates(const std::filesystem::path& packages_dir) {
  std::vector<ClientInstall> out;
  for (Channel c : {Channel::Live, Channel::Test})
    if (auto install = read_install(packages_dir / channel_folder(c), c))
      out.push_back(std::move(*install));
  return out;
}

std::vector<ClientInstall> find_installs() {
  if (auto dir = platform::env("ORVELBACKUP_ORVEL_DIR")) {
    std::vector<ClientInstall> out;
    // An override folder that read_install refuses gives an empty list, with no fall back to the
    // packages folder.
    if (auto install = read_install(std::filesystem::path(*dir), Channel::Live))
      out.push_back(std::move(*install));
    return out;
  }
  auto base = platform::local_app_data();
  if (!base) return {};
  return install_candidates(*base / "Orvel" / "packages");
}

bool is_client_process(std::string_view name, std::string_view path) {
  if (name != "client.exe" && name != "client") return false;
  // Separators are unified first so that one pattern fits both forms:
  // "c:\orvel\packages\orvel\client.exe" matches through "/packages/" and "orvel". An empty path
  // never matches.
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p.find("/packages/") != std::string::npos &&
         (p.find("orvel") != std::string::npos || p.find("dunmoor") != std::string::npos);
}

bool client_running() {
  bool found = false;
  platform::for_each_process([&](const platform::ProcessInfo& p) {
    auto name = text::to_lower(text::lossy_utf8(p.name));
    // The path only matters for a process with the client's name.
    if (name != "client" && name != "client.exe") return true;
    auto path = p.exe ? text::to_lower(text::lossy_utf8(*p.exe)) : std::string();
    found = is_client_process(name, path);
    // True asks for the next process, false ends the walk.
    return !found;
  });
  return found;
}

}  // namespace orvel::client
