#pragma once
// The commands that must never run beside a sync: each hands one request to
// the work line and answers what the line answers ("stopped" when no line
// takes it). They take no client and no lock of their own.
#include <cstdint>
#include <string>

#include "app/commands/answer.hpp"
#include "app/commands/args.hpp"
#include "core/client/channel.hpp"
#include "core/client/market_pick.hpp"
#include "service/service.hpp"

namespace orvel::commands {

Result use_profile_body(service::Service& service, std::int64_t id);
// The name goes to the line untrimmed.
Result new_profile_body(service::Service& service, std::string name);
Result choose_body(service::Service& service, client::Channel channel, bool cloud);
Result go_back_body(service::Service& service, client::Channel channel, std::int64_t version);
Result undo_body(service::Service& service, client::Channel channel);
Result market_apply_body(service::Service& service, std::int64_t id, client::Channel channel,
                         client::ApplyOptions how);

namespace arg {
// {"replace_sets", "keep_markers", "characters"} each optional, or an array
// of up to three in that order.
Arg<client::ApplyOptions> apply_options(std::string_view key);
}  // namespace arg

}  // namespace orvel::commands
