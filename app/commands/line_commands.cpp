/*
 * Turns the arguments of each call into one service::WorkCommand value; nothing is carried out
 * here, as the request takes effect only when the work line runs it.
 */
#include "app/commands/line_commands.hpp"

#include <utility>

namespace orvel::commands {

service::WorkCommand use_profile_body(std::int64_t id) { return service::UseProfile{id}; }

service::WorkCommand new_profile_body(std::string name) {
  return service::NewProfile{std::move(name)};
}

service::WorkCommand choose_body(client::Channel channel, bool cloud) {
  return service::Choose{channel, cloud};
}

service::WorkCommand go_back_body(client::Channel channel, std::int64_t version) {
  return service::GoBack{channel, version};
}

service::WorkCommand undo_body(client::Channel channel) { return service::Undo{channel}; }

service::WorkCommand market_apply_body(std::int64_t id, client::Channel channel,
                                       client::ApplyOptions how) {
  return service::MarketApply{id, channel, std::move(how)};
}

namespace arg {

// Hands over the reader function itself without calling it, so no value is read while the Arg is
// built.
Arg<client::ApplyOptions> apply_options(std::string_view key) {
  return {key, client::read_apply_options, false};
}

}  // namespace arg

}  // namespace orvel::commands
