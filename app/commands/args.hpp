#pragma once
// Reading a command's arguments: one reader per argument, by key, with the
// argument's JSON type. A refusal is the text the page receives as a plain
// JSON string:
//   invalid args `<key>` for command `<command>`: <reason>
// where the reason names a missing key, the JSON reader's description of a
// mismatch, or a payload of raw bytes in place of a JSON object.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/changes/parts.hpp"
#include "core/client/channel.hpp"
#include "core/json/access.hpp"
#include "core/json/value.hpp"

namespace orvel::commands {

// The call's arguments as the page sent them. A value that is not an object
// has no keys; `bytes` marks a payload that was not JSON at all.
struct Payload {
  json::Value value = json::Value::object();
  bool bytes = false;
};

// Reads the text the bridge carries: JSON, else a bytes payload.
Payload payload_of(std::string_view text);

// One argument: its key, the reader of its JSON type and whether it may be
// left out. An optional argument's type is a std::optional whose reader takes
// null as none; an absent key is none too.
template <class T>
struct Arg {
  using Type = T;
  std::string_view key;
  std::function<json::Read<T>(const json::Value&)> read;
  bool optional = false;
};

std::string arg_refusal(std::string_view key, std::string_view command, std::string_view reason);

template <class T>
std::expected<T, std::string> read_arg(const Payload& payload, const Arg<T>& arg,
                                       std::string_view command) {
  if (payload.bytes)
    return std::unexpected(arg_refusal(arg.key, command,
                                       "command " + std::string(command) +
                                           " expected a value for key " + std::string(arg.key) +
                                           " but the IPC call used a bytes payload"));
  const json::Value& args = payload.value;
  if (!args.is_object() || !args.contains(arg.key)) {
    if (arg.optional) return T{};
    return std::unexpected(arg_refusal(
        arg.key, command,
        "command " + std::string(command) + " missing required key " + std::string(arg.key)));
  }
  auto value = arg.read(args.at(arg.key));
  if (!value) return std::unexpected(arg_refusal(arg.key, command, value.error().message));
  return std::move(*value);
}

// The readers of the JSON types the commands use.
namespace arg {

Arg<std::string> string(std::string_view key);
Arg<std::optional<std::string>> opt_string(std::string_view key);
// A JSON integer within the signed 64-bit range; a string or a fraction is
// refused, so an id that goes into a path is always a number.
Arg<std::int64_t> integer(std::string_view key);
Arg<std::optional<std::int64_t>> opt_integer(std::string_view key);
Arg<bool> boolean(std::string_view key);
Arg<std::vector<std::string>> strings(std::string_view key);
// "live" or "test".
Arg<client::Channel> channel(std::string_view key);
// Part words in the array's order, repeats kept.
Arg<std::vector<changes::Part>> parts(std::string_view key);
// An object of string values, its members in order.
Arg<std::vector<std::pair<std::string, std::string>>> string_map(std::string_view key);
// Any JSON value, null included; only a missing key is refused.
Arg<json::Value> any(std::string_view key);

}  // namespace arg

}  // namespace orvel::commands
