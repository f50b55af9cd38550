#pragma once
// The character folders of this computer's installations with the
// account's nicknames, setting a nickname, and the character names the
// client's screenshots carry.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/answer.hpp"
#include "core/client/channel.hpp"
#include "service/service.hpp"
#include "service/ui_error.hpp"

namespace orvel::commands {

struct CharacterRef {
  client::Channel channel = client::Channel::Live;
  std::string id;  // the folder's name as on disk, leading zeros kept
  std::optional<std::string> nickname;
};

// {"channel", "id", "nickname"}.
json::Value character_ref_to_json(const CharacterRef& ref);

// The nicknames first (their failure is this operation's, after the 401
// sign-out), then every installation's character folders: live before test,
// each installation's numbers in byte order. The market's listing uses it too.
std::expected<std::vector<CharacterRef>, service::UiError> local_characters_body(
    service::Service& service);

Result local_characters_command(service::Service& service);
// Both texts go to the server as received.
Result set_nickname_body(service::Service& service, std::string id, std::string name);
// Needs no sign-in.
Result screenshot_names_body(service::Service& service);

}  // namespace orvel::commands
