#pragma once
// The channel's local list: what a version saved now would hold.
#include <optional>
#include <vector>

#include "core/api/version.hpp"
#include "core/client/scan.hpp"
#include "core/engine/engine_error.hpp"
#include "core/engine/line_context.hpp"

namespace orvel::engine {

// The scanned files of the chosen categories, plus the cloud version's files
// of the categories not chosen (with no source on this computer), sorted by
// path. With exactly one of hotkeys and options chosen, the options file is
// the local file's chosen sections merged over the cloud's others. The
// digest cache is read from hashes.json and written back after the scan.
EngineResult<std::vector<client::ScannedFile>> scan_line(const LineContext& context,
                                                         const std::optional<api::Version>& latest);

}  // namespace orvel::engine
