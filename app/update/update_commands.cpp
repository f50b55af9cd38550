/*
 * Runs the update check and the install sequence, passing each step's failure on unchanged. The
 * hooks come last, so a failed download or install returns while the service is still running.
 */
#include "app/update/update_commands.hpp"

#include "app/update/install.hpp"

namespace orvel::update {

std::expected<json::Value, UpdateFailure> update_check(const UpdaterConfig& config) {
  auto release = check_release(config);
  if (!release) return std::unexpected(std::move(release.error()));
  // Two layers are tested: the outer one tells whether the check worked, the inner one whether it
  // found a release.
  if (!*release) return json::Value(nullptr);
  return to_json((*release)->info);
}

std::expected<json::Value, UpdateFailure> update_install(const UpdaterConfig& config,
                                                         const RestartHooks& hooks) {
  auto release = check_release(config);
  if (!release) return std::unexpected(std::move(release.error()));
  if (!*release) return json::Value(nullptr);
  auto appimage = running_appimage();
  if (!appimage) return std::unexpected(package_manager_failure());
  auto installer = download_verified(config, **release);
  if (!installer) return std::unexpected(std::move(installer.error()));
  if (auto installed = install_appimage(*appimage, *installer); !installed)
    return std::unexpected(std::move(installed.error()));
  // Calling an empty std::function would throw, so an unset hook is skipped.
  if (hooks.stop_service) hooks.stop_service();
  if (hooks.restart) hooks.restart();
  return json::Value(nullptr);
}

}  // namespace orvel::update
