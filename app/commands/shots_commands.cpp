/*
 * Compares the screenshots on this computer with those in the cloud and manages the cloud's side.
 * Local and cloud files are both reduced to an event and a character by splitting the file name,
 * so the same keys serve the overview's groups, the upload filter and the selection for deletion.
 * The overview and the deletion go installation by installation, using its channel for the server
 * and, in the overview, its folder for local files; the first server error ends the call.
 */
#include "app/commands/shots_commands.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>

#include "core/api/lines.hpp"
#include "core/api/profiles.hpp"
#include "core/client/installs.hpp"
#include "core/client/scan.hpp"
#include "core/engine/shot_check.hpp"
#include "core/engine/shots_pass.hpp"
#include "core/engine/shots_state.hpp"
#include "core/engine/state_folder.hpp"

namespace orvel::commands {

namespace {

// Only a forward slash separates: "a/b/c.jpg" gives "c.jpg", and a path without a slash is
// returned whole. The result is a view into the argument, so the path must outlive it.
std::string_view file_name(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct Counts {
  std::uint64_t here = 0;
  std::uint64_t cloud = 0;
  std::uint64_t cloud_size = 0;
};
using Groups = std::map<std::string, Counts>;

json::Value rows(const Groups& groups) {
  std::vector<std::pair<std::string, Counts>> list(groups.begin(), groups.end());
  // Keys are distinct, so the order is total; std::string compares bytes.
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    // Both places count equally: 2 here and 3 in the cloud rank above 4 here and none in the
    // cloud. Equal sums fall back to the key.
    const auto sa = a.second.here + a.second.cloud, sb = b.second.here + b.second.cloud;
    if (sa != sb) return sa > sb;
    return a.first < b.first;
  });
  json::Value out = json::Value::array();
  for (const auto& [key, c] : list) {
    json::Value row = json::Value::object();
    row["key"] = key;
    row["here"] = c.here;
    row["cloud"] = c.cloud;
    row["cloud_size"] = c.cloud_size;
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

ApiResult shots_overview_body(const SignedInCall& call) {
  auto filter = api::get_shots_filter(call.client);
  if (!filter) return std::unexpected(std::move(filter.error()));
  Groups events, characters;
  for (const auto& install : client::find_installs()) {
    for (const auto& file : client::list_client_files(install.dir, client::Category::Screenshots)) {
      // A name that does not split is left out of both groupings. One that does counts once in
      // each, so the events and the characters add up to the same totals.
      if (auto split = engine::shot_character_event(file_name(file.path))) {
        ++events[split->event].here;
        ++characters[split->character].here;
      }
    }
    auto cloud = api::get_line_shots(call.client, install.channel);
    // One channel's failure fails the whole overview; counts gathered so far are dropped rather
    // than shown as if complete.
    if (!cloud) return std::unexpected(std::move(cloud.error()));
    for (const auto& shot : *cloud) {
      if (auto split = engine::shot_character_event(file_name(shot.path))) {
        // Looking up a missing key creates a zeroed entry, so a screenshot found only in the cloud
        // still gets a row, with "here" at 0.
        for (Counts* c : {&events[split->event], &characters[split->character]}) {
          ++c->cloud;
          c->cloud_size += shot.size;
        }
      }
    }
  }
  json::Value v = json::Value::object();
  v["events"] = rows(events);
  v["characters"] = rows(characters);
  v["filter"] = api::to_json(*filter);
  v["on"] = call.service.chosen_parts().contains(changes::Part::Screenshots);
  return v;
}

ApiResult set_shots_filter_body(const SignedInCall& call, std::vector<std::string> events,
                                std::vector<std::string> characters) {
  auto kept = api::put_shots_filter(call.client,
                                    api::ShotsFilter{std::move(events), std::move(characters)});
  if (!kept) return std::unexpected(std::move(kept.error()));
  // Posted only after the server has stored the filter, so the requested cycle is not started for
  // a filter that was refused. The reply below is the filter the server kept, not the one sent.
  call.service.post({service::WorkMessage::Kind::RunNow});
  return api::to_json(*kept);
}

ApiResult delete_cloud_shots_body(const SignedInCall& call, std::vector<std::string> events,
                                  std::vector<std::string> characters) {
  const api::ShotsFilter selection{std::move(events), std::move(characters)};
  std::uint64_t removed = 0, freed = 0;
  for (const auto& install : client::find_installs()) {
    auto cloud = api::get_line_shots(call.client, install.channel);
    if (!cloud) return std::unexpected(std::move(cloud.error()));
    std::vector<std::string> paths;
    for (const auto& shot : *cloud)
      if (engine::shot_filtered(selection, file_name(shot.path))) paths.push_back(shot.path);
    // A channel with no matching screenshot gets no delete request and keeps its states untouched.
    if (paths.empty()) continue;
    auto deleted = api::post_shots_delete(call.client, install.channel, paths);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    // Totals come from the server's replies, not from the number of paths asked for.
    removed += deleted->removed;
    freed += deleted->freed;
    // Under the screenshot pass's lock and through a temporary and a rename,
    // so a pass running now neither loses states nor brings deleted ones
    // back. A failure leaves the states for the engine to rebuild.
    if (auto folder = service::state_dir(call.service))
      (void)engine::forget_shot_states(engine::channel_dir(*folder, install.channel), paths);
  }
  json::Value v = json::Value::object();
  v["removed"] = removed;
  v["freed"] = freed;
  return v;
}

}  // namespace orvel::commands
