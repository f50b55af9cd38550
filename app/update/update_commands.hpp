#pragma once
// The bodies of the page's commands update_check and update_install. The
// shell turns an UpdateFailure into its error with the code "update".
#include <expected>
#include <functional>

#include "app/update/updater.hpp"
#include "core/json/value.hpp"

namespace orvel::update {

// An UpdateInfo when a newer release exists, null when the manifest offers
// nothing newer; a failed check is a failure, never null, so the page never
// says "up to date" when it does not know.
std::expected<json::Value, UpdateFailure> update_check(const UpdaterConfig& config);

// What the shell does once the new version is in place.
struct RestartHooks {
  std::function<void()> stop_service;  // posts Stop to the work line, does not wait
  std::function<void()> restart;       // ends the program and starts the new one
};

// Checks again; null when nothing is newer. A copy that is no AppImage
// fails with the package-manager text before anything is downloaded.
// Otherwise downloads, verifies, installs, then calls stop_service and
// restart, and answers null (which the page may never see). Any failure
// leaves the program and its file as they were.
std::expected<json::Value, UpdateFailure> update_install(const UpdaterConfig& config,
                                                         const RestartHooks& hooks);

}  // namespace orvel::update
