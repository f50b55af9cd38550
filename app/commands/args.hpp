#pragma once
// The readers of the families' own argument types; the plain JSON types and
// the refusal texts are the frame's (command.hpp).
#include <string_view>
#include <vector>

#include "app/commands/command.hpp"
#include "core/changes/parts.hpp"
#include "core/client/channel.hpp"
#include "core/client/market_pick.hpp"

namespace orvel::commands::arg {

// "live" or "test".
Arg<client::Channel> channel(std::string_view key);
// Part words in the array's order, repeats kept.
Arg<std::vector<changes::Part>> parts(std::string_view key);
// {"replace_sets", "keep_markers", "characters"} each optional, or an array
// of up to three in that order.
Arg<client::ApplyOptions> apply_options(std::string_view key);

}  // namespace orvel::commands::arg
