#pragma once
// The user's settings and their file, settings.json in the data folder.
// Reading never fails (a file that cannot be used gives the defaults) and
// saving reports nothing (a failed write leaves the change in memory).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace orvel::service {

// The sync server a fresh install talks to; fixed when the program is built.
inline constexpr std::string_view kDefaultServer = ORVEL_DEFAULT_SERVER;
// The device name when the computer gives no usable name.
inline constexpr std::string_view kFallbackDeviceName = "Computador";
inline constexpr std::size_t kDeviceNameMax = 60;

inline constexpr std::string_view kSettingsFile = "settings.json";
inline constexpr std::string_view kSettingsTemp = "settings.json.tmp";
// Where a settings file that could not be read is kept before the first
// save replaces it, so the user's choices in it are not lost.
inline constexpr std::string_view kSettingsBad = "settings.json.bad";

// Members in declared order, which is also the order of every JSON form.
struct Settings {
  std::string server;
  std::optional<std::string> user;
  std::string device_name;
  bool paused = false;
  std::optional<std::string> lang;
  std::optional<std::int64_t> profile;
  std::string close_action = "ask";
  std::string theme = "system";
};

// The computer's host name when it is UTF-8 and not blank (kept untrimmed),
// else "Computador".
std::string computer_name();

// The defaults; asks the computer's name on every call.
Settings default_settings();

// The file's reading rules: one JSON value, an object matched key by key
// (other keys skipped, a key twice refused) or an array of the values in
// declared order (shorter takes defaults, longer refused); a missing key
// takes its default; a value of the wrong type refuses the whole file.
std::optional<Settings> read_settings(std::string_view bytes);

// The eight keys in declared order, absent values as null.
json::Value settings_value(const Settings& settings);
// The settings command's answer: compact.
std::string settings_to_json(const Settings& settings);
// The file's text: two-space pretty layout, no final line feed.
std::string settings_file_text(const Settings& settings);

// Once at start: the file read by the rules (defaults when it is missing or
// unusable), then a set, non-empty, valid UTF-8 ORVELBACKUP_SERVER replaces
// the server, in memory only.
Settings load_settings(const std::filesystem::path& data_dir);

// Writes the record through settings.json.tmp and a rename. A settings.json
// that cannot be read by the rules is first copied to settings.json.bad; if
// that copy fails the old file is left in place. Failures are dropped.
void save_settings(const Settings& settings, const std::filesystem::path& data_dir);

// The setters' rules. Device name: control characters (U+0000-U+001F,
// U+007F-U+009F) dropped, the first 60 characters kept, then trimmed; an
// empty result means "leave the name as it is".
std::string clean_device_name(std::string_view name);
// "tray" and "quit" stay; anything else is "ask".
std::string normal_close_action(std::string_view action);
// "dark" and "light" stay; anything else is "system".
std::string normal_theme(std::string_view theme);

}  // namespace orvel::service
