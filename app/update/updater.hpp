#pragma once
// Asking the update host for a newer release and fetching its installer.
// Both answers come from outside: only https (plain http only to this
// computer), with time limits and size caps enforced while reading.
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/update/manifest.hpp"
#include "app/update/semver.hpp"
#include "app/update/update_settings.hpp"
#include "core/json/value.hpp"

namespace orvel::update {

// Every failure of the updater; its text becomes the command's error detail.
struct UpdateFailure {
  std::string text;
};

struct UpdaterConfig {
  std::string endpoint = std::string(kUpdateEndpoint);
  std::string public_key = std::string(kUpdatePublicKey);
  std::string current_version;  // the running program's version
  std::string platform = std::string(kUpdatePlatform);
  std::size_t manifest_cap = kManifestCap;
  std::size_t installer_cap = kInstallerCap;
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds manifest_time{60'000};
  std::chrono::milliseconds download_time{30 * 60'000};
};

// A newer release, as the page hears of it.
struct UpdateInfo {
  std::string version;  // normalised: no leading "v"
  std::optional<std::string> notes;
};

// {"version": text, "notes": text or null}
json::Value to_json(const UpdateInfo& info);

struct Release {
  UpdateInfo info;
  SemVer version;
  ManifestEntry entry;  // this platform's installer
};

// One GET of the endpoint. 204, or a manifest version not greater than the
// running one: none. A transport failure, another status outside 200-299, a
// body that is not a valid manifest, or a newer release without an entry for
// this platform: a failure.
std::expected<std::optional<Release>, UpdateFailure> check_release(const UpdaterConfig& config);

// The watch's view: a newer release, or none (also on every failure).
std::optional<UpdateInfo> check_for_update(const UpdaterConfig& config);

// The release's installer, whole, once its signature has been verified
// against the configured key and the release's version. A release not newer
// than the running program is refused before anything is fetched.
std::expected<std::string, UpdateFailure> download_verified(const UpdaterConfig& config,
                                                            const Release& release);

}  // namespace orvel::update
