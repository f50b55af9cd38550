#pragma once
// The game client installations of this computer (live and test server) and
// whether the client is running now. Nothing here fails: a problem only
// means fewer installations, or "not running".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/channel.hpp"

namespace orvel::client {

struct ClientInstall {
  std::filesystem::path dir;           // as found, not made canonical
  std::optional<std::string> version;  // none when unreadable or blank
  Channel channel = Channel::Live;
};

// The folder under the game's packages folder that holds each channel's client.
constexpr std::string_view channel_folder(Channel c) {
  return c == Channel::Live ? "Orvel" : "OrvelExternal";
}

// ORVELBACKUP_ORVEL_DIR, when set, names the one (live) installation and
// turns discovery off; otherwise the packages folder under the local
// application data folder is searched. Live comes before test.
std::vector<ClientInstall> find_installs();

// Live then test under `packages_dir`, each kept when read_install accepts it.
std::vector<ClientInstall> install_candidates(const std::filesystem::path& packages_dir);

// None when `dir` has no client settings folder.
std::optional<ClientInstall> read_install(const std::filesystem::path& dir, Channel channel);

// "conf", "characterdata" or "minimap" is a folder (or a link to one) in `dir`.
bool has_client_folders(const std::filesystem::path& dir);

// A fresh process snapshot on every call; stops at the first match.
bool client_running();

// Both texts already lower-cased; a process without a readable executable
// path passes the empty text.
bool is_client_process(std::string_view name, std::string_view path);

}  // namespace orvel::client
