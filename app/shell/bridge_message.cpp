/*
 * Translates between the page's JSON messages and the shell's typed ones. Incoming text passes a
 * size check, the parser and an object check before "kind" selects the message type, and the first
 * member that is missing or has the wrong type refuses the whole message with its name in the
 * error. Outgoing replies, event scripts and notification bodies are built as plain strings, with
 * no state kept between calls.
 */
#include "app/shell/bridge_message.hpp"

#include <exception>

#include "core/json/access.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"

namespace orvel::shell {

namespace {

std::expected<std::string, std::string> text_member(const json::Value& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::unexpected(std::string("bad message: ") + key);
  return it->get<std::string>();
}

// A call's number: a JSON integer of 0 or more.
std::expected<std::uint64_t, std::string> id_member(const json::Value& v) {
  // A missing id and one that read_u64 refuses give the same error, "bad message: id".
  auto it = v.find("id");
  if (it != v.end())
    if (auto id = json::read_u64(*it)) return *id;
  return std::unexpected(std::string("bad message: id"));
}

}  // namespace

std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view text) {
  if (text.size() > kMaxMessageBytes) return std::unexpected("message too large");
  auto v = json::parse(text);
  if (!v) return std::unexpected("bad message: " + v.error().message);
  if (!v->is_object()) return std::unexpected("bad message");
  auto kind = text_member(*v, "kind");
  if (!kind) return std::unexpected(kind.error());
  if (*kind == "invoke") {
    auto name = text_member(*v, "name");
    if (!name) return std::unexpected(name.error());
    std::optional<std::uint64_t> id;
    // A call may leave out its id, but one that is present and malformed refuses the message
    // instead of counting as absent.
    if (v->contains("id")) {
      auto number = id_member(*v);
      if (!number) return std::unexpected(number.error());
      id = *number;
    }
    // Only a missing "args" becomes an empty object; a value of another type is passed on as it
    // is.
    auto args = v->find("args");
    // The arguments are taken out of the message as parsed: never copied,
    // never written and parsed again on their way to the command.
    return InvokeMessage{
        std::move(*name),
        commands::Payload{args == v->end() ? json::Value::object() : std::move(*args), false}, id};
  }
  if (*kind == "drop") {
    auto id = id_member(*v);
    if (!id) return std::unexpected(id.error());
    return DropMessage{*id};
  }
  if (*kind == "notify") {
    auto title = text_member(*v, "title");
    auto body = text_member(*v, "body");
    if (!title) return std::unexpected(title.error());
    if (!body) return std::unexpected(body.error());
    return NotifyMessage{std::move(*title), std::move(*body)};
  }
  if (*kind == "notify_permission") return PermissionMessage{};
  if (*kind == "open_url") {
    auto url = text_member(*v, "url");
    if (!url) return std::unexpected(url.error());
    return OpenUrlMessage{std::move(*url)};
  }
  return std::unexpected("bad message: kind");
}

std::string bridge_reply(bool ok, const json::Value& value) {
  std::string out = ok ? "{\"ok\":" : "{\"err\":";
  json::write_compact(out, value);
  out += '}';
  return out;
}

std::string bridge_reply(const commands::Answer& answer) {
  // The inner call builds its own string, so when writing throws, the half-written reply is lost
  // with it and the page gets a complete {"err": ...}.
  try {
    return bridge_reply(answer.is_ok(), answer.value);
  } catch (const std::exception& e) {
    return bridge_reply(false, json::Value(e.what()));
  }
}

std::string emit_script(std::string_view event, const json::Value& payload) {
  // The && guard makes the script do nothing while window.orvel is not defined. Quoting the event
  // as a JSON string keeps a quote inside it from ending the argument.
  std::string out = "window.orvel&&window.orvel.__emit(" + json::quote(event) + ",";
  json::write_compact(out, payload);
  out += ");";
  return out;
}

std::string plain_notification_body(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input never escapes its own output again: "a<b & c" becomes "a&lt;b &amp;
  // c".
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace orvel::shell
