#pragma once
// The character folders of this computer's installations with the
// account's nicknames, setting a nickname, and the character names the
// client's screenshots carry.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/frame.hpp"
#include "core/client/channel.hpp"

namespace orvel::commands {

struct CharacterRef {
  client::Channel channel = client::Channel::Live;
  std::string id;  // the folder's name as on disk, leading zeros kept
  std::optional<std::string> nickname;
};

// {"channel", "id", "nickname"}.
json::Value character_ref_to_json(const CharacterRef& ref);

// The nicknames first (their failure is this operation's), then every
// installation's character folders: live before test, each installation's
// numbers in byte order. The market's listing uses it too.
ApiExpected<std::vector<CharacterRef>> local_characters(const SignedInCall& call);

ApiResult local_characters_body(const SignedInCall& call);
// Both texts go to the server as received.
ApiResult set_nickname_body(const SignedInCall& call, std::string id, std::string name);
// Needs no sign-in.
Result screenshot_names_body(const LocalCall& call);

}  // namespace orvel::commands
