#pragma once
// Start with the session on the first run only.
#include <filesystem>
#include <functional>

namespace orvel::shell {

inline constexpr const char* kAutostartMarker = "autostart-decided";

// When the data folder holds no marker: makes the folder (0700) if it is
// missing, writes the marker ("1"), and only once the marker stands calls
// `enable`. A marker that cannot be written leaves start with the session
// alone, so it is never switched back on at every start. True when `enable`
// was called.
bool first_run_autostart(const std::filesystem::path& data_dir,
                         const std::function<void()>& enable);

}  // namespace orvel::shell
