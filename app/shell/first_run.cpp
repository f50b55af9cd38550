/*
 * Turns autostart on at most once per data folder, with a marker file as the memory of it.
 */
#include "app/shell/first_run.hpp"

#include "platform/atomic_file.hpp"
#include "platform/file_stat.hpp"
#include "platform/private_folder.hpp"

namespace orvel::shell {

bool first_run_autostart(const std::filesystem::path& data_dir,
                         const std::function<void()>& enable) {
  const auto marker = data_dir / kAutostartMarker;
  if (platform::stat_path(marker)) return false;
  if (!platform::create_private_folder(data_dir)) return false;
  if (!platform::write_file_atomic(marker, "1", {.sync_folder = true, .mode = 0600})) return false;
  // Later starts stop at the marker, even if this call fails.
  enable();
  return true;
}

}  // namespace orvel::shell
