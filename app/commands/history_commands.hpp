#pragma once
// The history screen: one page of a channel line's versions with readable
// change lines and the mark of the version this computer holds, and pinning.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/frame.hpp"
#include "core/client/channel.hpp"

namespace orvel::commands {

// The versions of the followed profile's line, "before" passed on as given.
// A version's change list is the server's: it is read through the change
// readers, and one that does not read gives that version no lines.
ApiResult history_body(const SignedInCall& call, client::Channel channel,
                       std::optional<std::int64_t> before, std::string lang);
ApiResult pin_body(const SignedInCall& call, std::int64_t id, bool pinned);

// A synced record's version text as an id: an optional sign and ASCII
// digits only, within the signed 64-bit range.
std::optional<std::int64_t> parse_version_id(std::string_view text);

}  // namespace orvel::commands
