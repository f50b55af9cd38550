#pragma once
// Which client installation a record belongs to. The words "live" and "test"
// are the only form a channel is ever written in.
#include <string>
#include <string_view>

#include "core/json/access.hpp"

namespace orvel::client {

enum class Channel { Live, Test };

inline constexpr std::string_view kChannelWords[] = {"live", "test"};

constexpr std::string_view channel_word(Channel c) { return kChannelWords[static_cast<int>(c)]; }

// "live" / "test", or {"live": null}; other words are unknown variants.
json::Read<Channel> read_channel(const json::Value& v);

// Sets the record's "channel" member to "live" or "test" (in place when it
// is already there, else at the end).
void channel_field(json::Value& record, Channel channel);

}  // namespace orvel::client
