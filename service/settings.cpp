/*
 * Turns the user's settings into JSON and back, and moves them between memory and disk. One field
 * table drives both directions, so keys and order agree. Loading layers its sources, each over the
 * one before: the defaults, the file, then the environment's server. Saving runs the same reader
 * over the old file to decide whether its text must be kept aside first.
 */
#include "service/settings.hpp"

#include "core/json/access.hpp"
#include "core/json/parse.hpp"
#include "core/json/record.hpp"
#include "core/json/write.hpp"
#include "core/text/text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/environment.hpp"
#include "platform/file_read.hpp"
#include "platform/host_name.hpp"
#include "platform/private_file.hpp"

namespace orvel::service {
namespace {

using json::Presence;

// Read and written from this one table: the file, the array form and the
// settings command's answer all follow its order.
constexpr auto D = Presence::Defaulted;
// In the array form a value is known only by its position, so a new field belongs at the end;
// placed earlier, it would shift the values of arrays already written.
const json::Field<Settings> kFields[] = {
    json::field<&Settings::server, json::read_string>("server", D),
    json::field<&Settings::user, json::read_opt_string>("user", D),
    json::field<&Settings::device_name, json::read_string>("device_name", D),
    json::field<&Settings::paused, json::read_bool>("paused", D),
    json::field<&Settings::lang, json::read_opt_string>("lang", D),
    json::field<&Settings::profile, json::read_opt_i64>("profile", D),
    json::field<&Settings::close_action, json::read_string>("close_action", D),
    json::field<&Settings::theme, json::read_string>("theme", D),
};
const json::RecordSpec<Settings> kSpec{"struct Settings", kFields};

// A settings file is a few hundred bytes; this bounds what a strange file costs.
constexpr std::size_t kSettingsCap = 1 << 20;

}  // namespace

std::string computer_name() {
  auto name = platform::host_name();
  if (!name || !text::is_valid_utf8(*name) || text::trim(*name).empty())
    return std::string(kFallbackDeviceName);
  return *name;
}

Settings default_settings() {
  Settings s;
  s.server = std::string(kDefaultServer);
  s.device_name = computer_name();
  return s;
}

std::optional<Settings> read_settings(std::string_view bytes) {
  json::ParseOptions options;
  // Repeated keys must survive parsing, or the record reader could not see and refuse them.
  options.keep_duplicates = true;
  auto value = json::parse(bytes, options);
  if (!value) return std::nullopt;
  auto record = json::read_record(*value, kSpec, default_settings());
  if (!record) return std::nullopt;
  return std::move(*record);
}

json::Value settings_value(const Settings& s) { return json::record_value(s, kSpec); }

std::string settings_to_json(const Settings& s) {
  return json::write(settings_value(s), json::Layout::Compact);
}

std::string settings_file_text(const Settings& s) {
  return json::write(settings_value(s), json::Layout::Pretty2);
}

Settings load_settings(const std::filesystem::path& data_dir) {
  Settings settings = default_settings();
  if (auto bytes = platform::read_file(data_dir / kSettingsFile, kSettingsCap))
    if (auto read = read_settings(*bytes)) settings = std::move(*read);
  if (auto server = platform::env("ORVELBACKUP_SERVER");
      server && !server->empty() && text::is_valid_utf8(*server))
    settings.server = *server;
  return settings;
}

void save_settings(const Settings& settings, const std::filesystem::path& data_dir) {
  // The folder also holds the sign-in token's fallback file: only this user's.
  (void)platform::make_private_folder(data_dir);
  const auto target = data_dir / kSettingsFile;
  // A file that reads well, or none at all, needs no copy. After one good save the target parses
  // again, so later saves leave the kept copy alone.
  if (auto old = platform::read_file(target, kSettingsCap); old && !read_settings(*old)) {
    platform::WriteOptions keep;
    keep.mode = 0600;
    if (!platform::write_file_atomic(data_dir / kSettingsBad, *old, keep)) return;
  }
  platform::WriteOptions options;
  // The temporary name is fixed, so two saves at once would share it; Service::edit_settings keeps
  // them apart by saving under the settings lock.
  options.temp_name = std::string(kSettingsTemp);
  (void)platform::write_file_atomic(target, settings_file_text(settings), options);
}

std::string clean_device_name(std::string_view name) {
  std::u32string kept;
  for (char32_t c : text::code_points(name)) {
    // Skipped before the length check, so control characters use up none of the 60: two of them
    // followed by 60 letters keep all 60 letters.
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    if (kept.size() == kDeviceNameMax) break;
    kept.push_back(c);
  }
  // Trimming comes after the cut, so outer blanks do count: 5 spaces and 58 letters are cut to 5
  // and 55, leaving 55 letters.
  return text::trim(text::from_code_points(kept));
}

// The match is exact, case included: "Tray" becomes "ask".
std::string normal_close_action(std::string_view action) {
  if (action == "tray" || action == "quit") return std::string(action);
  return "ask";
}

std::string normal_theme(std::string_view theme) {
  if (theme == "dark" || theme == "light") return std::string(theme);
  return "system";
}

}  // namespace orvel::service
