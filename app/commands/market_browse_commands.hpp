#pragma once
// Reading the market and marking its items: search, one item, the user's
// own items with what this computer applied, the tags, likes and
// attachments. Each wraps one request and passes the server's value on.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/answer.hpp"
#include "service/service.hpp"

namespace orvel::commands {

// The query's pairs leave in ascending byte order of their keys.
Result market_search_body(service::Service& service,
                          std::vector<std::pair<std::string, std::string>> query);
Result market_get_body(service::Service& service, std::int64_t id);
// The server's value with "applied" set to this computer's applied record.
Result market_mine_body(service::Service& service);
Result market_tags_body(service::Service& service);
Result market_like_body(service::Service& service, std::int64_t id, bool on);
Result market_attach_body(service::Service& service, std::int64_t id, bool on);

}  // namespace orvel::commands
