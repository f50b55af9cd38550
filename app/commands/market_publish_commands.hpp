#pragma once
// Offering this computer's client settings on the market: what each
// installation can offer, publishing a pick as a new item or as new content
// of an own item, and an item's details, copies and deletion.
#include <cstdint>
#include <optional>

#include "app/commands/answer.hpp"
#include "app/commands/args.hpp"
#include "core/client/channel.hpp"
#include "core/client/market_pick.hpp"
#include "core/json/value.hpp"
#include "service/service.hpp"

namespace orvel::commands {

// One {"channel", "version", "hotkey_sets", "characters"} per installation;
// never fails (a failing character list gives no characters).
Result market_local_body(service::Service& service);
// The item's id. Refused before anything is sent when the pick is larger
// than an item may be applied with, or meta is neither an object nor null;
// only contents the server lacks are uploaded.
Result market_publish_body(service::Service& service, std::optional<std::int64_t> id,
                           client::Channel channel, json::Value meta, client::Pick pick);
// meta sent exactly as received.
Result market_update_body(service::Service& service, std::int64_t id, json::Value meta);
Result market_fork_body(service::Service& service, std::int64_t id);
Result market_delete_body(service::Service& service, std::int64_t id);

namespace arg {
// {"parts", "hotkey_sets", "character"} or an array of one to three in that order.
Arg<client::Pick> pick(std::string_view key);
}  // namespace arg

}  // namespace orvel::commands
