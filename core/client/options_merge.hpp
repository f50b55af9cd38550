#pragma once
// Merging two options files section by section under the parts the user
// backs up. The hotkeys and the other options share one file, so neither a
// backup nor an incoming version may simply replace it whole.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/client/core_error.hpp"

namespace orvel::client {

// Whether a top-level key belongs to a chosen part.
using KeyFilter = std::function<bool(std::string_view key)>;

// What a backup of this computer holds: chosen sections from the local file,
// the others from the cloud's latest version. A missing or unreadable cloud
// file counts as one without sections.
std::expected<std::string, CoreError> merge_options(std::string_view local,
                                                    std::optional<std::string_view> cloud,
                                                    const KeyFilter& chosen);

// What is written into the client when a version comes in: chosen sections
// from the incoming file, everything else as the local file has it.
std::expected<std::string, CoreError> merge_incoming_options(std::string_view incoming,
                                                             std::optional<std::string_view> local,
                                                             const KeyFilter& chosen);

}  // namespace orvel::client
