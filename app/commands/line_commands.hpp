#pragma once
// The commands that must never run beside a sync: each body forms one
// request, which its course hands to the work line, and the call answers
// what the line answers ("stopped" when no line takes it). They take no
// client and no lock of their own.
#include <cstdint>
#include <string>

#include "app/commands/frame.hpp"
#include "core/client/channel.hpp"
#include "core/client/market_pick.hpp"
#include "service/work_message.hpp"

namespace orvel::commands {

service::WorkCommand use_profile_body(std::int64_t id);
// The name goes to the line untrimmed.
service::WorkCommand new_profile_body(std::string name);
service::WorkCommand choose_body(client::Channel channel, bool cloud);
service::WorkCommand go_back_body(client::Channel channel, std::int64_t version);
service::WorkCommand undo_body(client::Channel channel);
service::WorkCommand market_apply_body(std::int64_t id, client::Channel channel,
                                       client::ApplyOptions how);

namespace arg {
// {"replace_sets", "keep_markers", "characters"} each optional, or an array
// of up to three in that order.
Arg<client::ApplyOptions> apply_options(std::string_view key);
}  // namespace arg

}  // namespace orvel::commands
