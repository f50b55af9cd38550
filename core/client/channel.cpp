/*
 * Converts a channel to and from its word; the enum's order must match kChannelWords, whose index
 * is cast directly.
 */
#include "core/client/channel.hpp"

namespace orvel::client {

json::Read<Channel> read_channel(const json::Value& v) {
  auto i = json::read_word(v, kChannelWords);
  if (!i) return std::unexpected(i.error());
  return static_cast<Channel>(*i);
}

void channel_field(json::Value& record, Channel channel) {
  record["channel"] = std::string(channel_word(channel));
}

}  // namespace orvel::client
