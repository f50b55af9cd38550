#pragma once
// The messages the bridge script posts and the replies it expects.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/commands/answer.hpp"
#include "app/commands/command.hpp"
#include "core/json/value.hpp"

namespace orvel::shell {

struct InvokeMessage {
  std::string name;
  commands::Payload args;  // as the page passed it; a non-object reads as no keys
  // The page's number for a call it may give up later; none for the others.
  std::optional<std::uint64_t> id = std::nullopt;
};
// The page no longer wants the answer of its call `id`.
struct DropMessage {
  std::uint64_t id = 0;
};
struct NotifyMessage {
  std::string title;
  std::string body;
};
struct PermissionMessage {};
struct OpenUrlMessage {
  std::string url;
};
using BridgeMessage =
    std::variant<InvokeMessage, DropMessage, NotifyMessage, PermissionMessage, OpenUrlMessage>;

// Longest message text the native side takes from the page; a longer one is
// refused before it is parsed, so it cannot hold the main loop.
inline constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;

std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view text);

// {"ok": value} or {"err": value}, compact.
std::string bridge_reply(bool ok, const json::Value& value);
// A command's answer, written once: a result resolves the page's call, a
// failure or a refusal rejects it. A value that cannot be written rejects it
// with the writer's text instead.
std::string bridge_reply(const commands::Answer& answer);

// The script that delivers an event: window.orvel.__emit(name, payload).
std::string emit_script(std::string_view event, const json::Value& payload);

// The notification body as plain text: the desktop's notification bodies
// read markup, so '&', '<', '>', '"' and '\'' are escaped.
std::string plain_notification_body(std::string_view text);

}  // namespace orvel::shell
