#pragma once
// Reading the market and marking its items: search, one item, the user's
// own items with what this computer applied, the tags, likes and
// attachments. Each wraps one request and passes the server's value on.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/frame.hpp"

namespace orvel::commands {

// The query's pairs leave in ascending byte order of their keys.
ApiResult market_search_body(const SignedInCall& call,
                             std::vector<std::pair<std::string, std::string>> query);
ApiResult market_get_body(const SignedInCall& call, std::int64_t id);
// The server's value with "applied" set to this computer's applied record.
ApiResult market_mine_body(const SignedInCall& call);
ApiResult market_tags_body(const SignedInCall& call);
ApiResult market_like_body(const SignedInCall& call, std::int64_t id, bool on);
ApiResult market_attach_body(const SignedInCall& call, std::int64_t id, bool on);

}  // namespace orvel::commands
