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

std::expected<Channel, std::string> read_channel_arg(const json::Value& args,
                                                     std::string_view command) {
  constexpr std::string_view key = "channel";
  auto refuse = [&](std::string_view reason) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return std::unexpected(std::move(text));
  };
  if (!args.is_object() || !args.contains(key)) {
    std::string reason = "command ";
    reason.append(command).append(" missing required key ").append(key);
    return refuse(reason);
  }
  auto c = read_channel(args.at(key));
  if (!c) return refuse(c.error().message);
  return *c;
}

}  // namespace orvel::client
