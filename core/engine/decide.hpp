#pragma once
// The sync run's decision from the local files, the last synced version and
// the cloud's latest. Pure: no file or server is touched.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/client/entry.hpp"
#include "core/client/state_records.hpp"
#include "core/engine/outcome.hpp"

namespace orvel::engine {

// The cloud's latest version as the decision compares it.
struct CloudRecord {
  std::string id;  // decimal
  std::vector<client::Entry> files;
};

// Whether two lists describe the same files: screenshots left out, paths
// matched (a later entry replaces an earlier one of its path), contents
// compared by digest or, for two options files, by their compare digests.
bool same_files(std::span<const client::Entry> a, std::span<const client::Entry> b);

// `synced`: null when the channel was never synced.
Decision decide(std::span<const client::Entry> local, bool fresh, const client::Synced* synced,
                const std::optional<CloudRecord>& cloud);

// A new installation that should simply receive the cloud's settings: no
// character file and no minimap file, whatever parts are chosen.
bool is_fresh_client(const std::filesystem::path& client_dir);

}  // namespace orvel::engine
