#include "app/commands/line_commands.hpp"

#include <utility>

#include "service/work_line.hpp"

namespace orvel::commands {

Result use_profile_body(service::Service& service, std::int64_t id) {
  return service::send_and_wait(service, service::UseProfile{id});
}

Result new_profile_body(service::Service& service, std::string name) {
  return service::send_and_wait(service, service::NewProfile{std::move(name)});
}

Result choose_body(service::Service& service, client::Channel channel, bool cloud) {
  return service::send_and_wait(service, service::Choose{channel, cloud});
}

Result go_back_body(service::Service& service, client::Channel channel, std::int64_t version) {
  return service::send_and_wait(service, service::GoBack{channel, version});
}

Result undo_body(service::Service& service, client::Channel channel) {
  return service::send_and_wait(service, service::Undo{channel});
}

Result market_apply_body(service::Service& service, std::int64_t id, client::Channel channel,
                         client::ApplyOptions how) {
  return service::send_and_wait(service, service::MarketApply{id, channel, std::move(how)});
}

namespace arg {

Arg<client::ApplyOptions> apply_options(std::string_view key) {
  return {key, client::read_apply_options, false};
}

}  // namespace arg

}  // namespace orvel::commands
