#pragma once
// A cloud version's files as the engine compares, saves and brings them.
// The file list comes from the server, so it is checked before anything
// uses it.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/api/api_error.hpp"
#include "core/api/records.hpp"
#include "core/api/transport.hpp"
#include "core/api/version.hpp"
#include "core/changes/parts.hpp"
#include "core/client/entry.hpp"
#include "core/engine/engine_error.hpp"

namespace orvel::engine {

// Each file whose path has a category, as an Entry, in list order
// (modified 0 when the server gives none). Files of no category (a newer
// client's kinds, or paths that lead nowhere safe) are left out; of a path
// listed twice only the later entry stays.
std::vector<client::Entry> version_entries(const std::vector<api::RemoteFile>& files);
std::vector<client::Entry> version_entries(const api::Version& version);

// options (hotkeys or options chosen), characters, minimap, in this order.
std::vector<client::Category> chosen_categories(changes::PartSet parts);

// A Decode error unless every file of a category has a digest of 64
// lower-case hex characters.
std::expected<void, api::ApiError> check_version_files(const api::Version& version);

// The content of the version's first options file, or none when it has
// none. The download is checked against the entry's digest (Mismatch
// naming the path): it becomes the base of the next change list.
EngineResult<std::optional<std::string>> fetch_options_file(
    const api::ApiClient& client, const std::vector<api::RemoteFile>& files);

}  // namespace orvel::engine
