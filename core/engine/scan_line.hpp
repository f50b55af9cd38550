#pragma once
// The channel's local list: what a version saved now would hold.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/version.hpp"
#include "core/changes/parts.hpp"
#include "core/client/scan.hpp"
#include "core/engine/engine_error.hpp"
#include "core/engine/line_context.hpp"
#include "core/engine/state_folder.hpp"

namespace orvel::engine {

// The scanned files of the chosen categories, plus the cloud version's files
// of the categories not chosen (with no source on this computer), sorted by
// path. With exactly one of hotkeys and options chosen, the options file is
// the local file's chosen sections merged over the cloud's others. The
// digest cache is read from hashes.json and written back after the scan.
EngineResult<std::vector<client::ScannedFile>> scan_line(const LineContext& context,
                                                         const std::optional<api::Version>& latest);
// scan_line in two halves, so that the latest version can be asked for
// while the folder is scanned. The first scans the folder over the digest
// cache and writes nothing.
struct FolderScan {
  HashCacheLease cache;  // as the scan left it
  std::vector<client::ScannedFile> files;
};
EngineResult<FolderScan> scan_folder(const LineContext& context);
// The second stores the digest cache and completes the list with `cloud`,
// the version_entries of the latest version (empty without one).
EngineResult<std::vector<client::ScannedFile>> finish_scan(const LineContext& context,
                                                           FolderScan scan,
                                                           const std::vector<client::Entry>& cloud);

// The entries of a scanned list, in its order.
std::vector<client::Entry> entries_of(const std::vector<client::ScannedFile>& files);

// Whether a scan merges the options file: exactly one of hotkeys and
// options chosen.
bool merges_options(changes::PartSet parts);

// The options content a scan answers for normalised local options: the
// chosen sections of `local` over the others of `cloud` (none: left out).
std::expected<std::string, client::CoreError> merge_line_options(
    changes::PartSet parts, std::string_view local, std::optional<std::string_view> cloud);

}  // namespace orvel::engine
