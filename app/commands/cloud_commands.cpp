/*
 * Adds up what the cloud holds for each installation found on this computer. For every channel it
 * fetches the latest version of the followed profile and sorts its entries into totals by
 * category, then fetches the screenshot list separately. Any failed request ends the whole call,
 * so the page gets a complete list or an error, never a partial one.
 */
#include "app/commands/cloud_commands.hpp"

#include <cstdint>
#include <set>
#include <string>

#include "core/api/lines.hpp"
#include "core/client/category.hpp"
#include "core/client/installs.hpp"
#include "core/engine/version_files.hpp"

namespace orvel::commands {

namespace {

// Running totals for one category: adding 100 and then 50 bytes gives files 2 and size 150.
struct FilesSize {
  std::uint64_t files = 0;
  std::uint64_t size = 0;
  void add(std::uint64_t bytes) {
    ++files;
    size += bytes;
  }
};

json::Value files_size(const FilesSize& f) {
  json::Value v = json::Value::object();
  v["files"] = f.files;
  v["size"] = f.size;
  return v;
}

// characterdata/<folder>/<file> → <folder>; no '/' gives the empty text.
std::string character_folder(const std::string& path) {
  // For "characterdata/Bob/x.dat" the slashes are at 13 and 17, so three characters from 14 give
  // "Bob"; without a second slash the rest of the path is taken.
  auto first = path.find('/');
  if (first == std::string::npos) return {};
  auto second = path.find('/', first + 1);
  return path.substr(first + 1,
                     second == std::string::npos ? std::string::npos : second - first - 1);
}

}  // namespace

ApiResult cloud_summary_body(const SignedInCall& call) {
  const auto profile = call.service.settings().profile;
  if (!profile) return std::unexpected(service::UiError{"no_profile", ""});
  json::Value list = json::Value::array();
  for (const auto& install : client::find_installs()) {
    FilesSize options, characters, minimap, shots;
    // A set, so many files in one character's folder count as one folder.
    std::set<std::string> folders;
    auto latest = api::get_latest_version(call.client, *profile, install.channel);
    if (!latest) return std::unexpected(std::move(latest.error()));
    // The request can succeed with no version stored; the totals then stay zero and the
    // installation is still listed.
    if (*latest) {
      for (const auto& entry : engine::version_entries(**latest)) {
        switch (entry.category) {
          case client::Category::Options:
            options.add(entry.size);
            break;
          case client::Category::Characters:
            characters.add(entry.size);
            folders.insert(character_folder(entry.path));
            break;
          case client::Category::Minimap:
            minimap.add(entry.size);
            break;
          case client::Category::Screenshots:
            break;  // counted from the shot list
        }
      }
    }
    // Screenshots are requested by channel alone, without the profile, even when no version
    // exists.
    auto cloud_shots = api::get_line_shots(call.client, install.channel);
    if (!cloud_shots) return std::unexpected(std::move(cloud_shots.error()));
    for (const auto& shot : *cloud_shots) shots.add(shot.size);
    json::Value v = json::Value::object();
    client::channel_field(v, install.channel);
    v["options"] = files_size(options);
    v["characters"] = files_size(characters);
    v["character_folders"] = static_cast<std::uint64_t>(folders.size());
    v["minimap"] = files_size(minimap);
    v["screenshots"] = files_size(shots);
    list.push_back(std::move(v));
  }
  return list;
}

}  // namespace orvel::commands
