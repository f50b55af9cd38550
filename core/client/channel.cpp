#include "core/client/channel.hpp"

namespace orvel::client {

json::Read<Channel> read_channel(const json::Value& v) {
  auto i = json::read_word(v, kChannelWords);
  if (!i) return std::unexpected(i.error());
  return static_cast<Channel>(*i);
}

}  // namespace orvel::client
