#pragma once
// Offering this computer's client settings on the market: what each
// installation can offer, publishing a pick as a new item or as new content
// of an own item, and an item's details, copies and deletion.
#include <cstdint>
#include <optional>

#include "app/commands/frame.hpp"
#include "core/client/channel.hpp"
#include "core/client/market_pick.hpp"
#include "core/json/value.hpp"

namespace orvel::commands {

// One {"channel", "version", "hotkey_sets", "characters"} per installation;
// never fails (the character list is a signed-in step whose failure gives
// no characters).
Result market_local_body(const LocalCall& call);
// The item's id. Refused before anything is sent when the pick is larger
// than an item may be applied with, or meta is neither an object nor null;
// only contents the server lacks are uploaded.
ApiResult market_publish_body(const SignedInCall& call, std::optional<std::int64_t> id,
                              client::Channel channel, json::Value meta, client::Pick pick);
// meta sent exactly as received.
ApiResult market_update_body(const SignedInCall& call, std::int64_t id, json::Value meta);
ApiResult market_fork_body(const SignedInCall& call, std::int64_t id);
ApiResult market_delete_body(const SignedInCall& call, std::int64_t id);

namespace arg {
// {"parts", "hotkey_sets", "character"} or an array of one to three in that order.
Arg<client::Pick> pick(std::string_view key);
}  // namespace arg

}  // namespace orvel::commands
