#include "app/commands/args.hpp"

#include "core/json/parse.hpp"

namespace orvel::commands {

Payload payload_of(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return Payload{json::Value(), true};
  return Payload{std::move(*value), false};
}

std::string arg_refusal(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

namespace arg {

Arg<std::string> string(std::string_view key) { return {key, json::read_string, false}; }

Arg<std::optional<std::string>> opt_string(std::string_view key) {
  return {key, json::read_opt_string, true};
}

Arg<std::int64_t> integer(std::string_view key) { return {key, json::read_i64, false}; }

Arg<std::optional<std::int64_t>> opt_integer(std::string_view key) {
  return {key, json::read_opt_i64, true};
}

Arg<bool> boolean(std::string_view key) { return {key, json::read_bool, false}; }

Arg<std::vector<std::string>> strings(std::string_view key) {
  return {key, json::read_strings, false};
}

Arg<client::Channel> channel(std::string_view key) { return {key, client::read_channel, false}; }

Arg<std::vector<changes::Part>> parts(std::string_view key) {
  return {key, changes::read_part_list, false};
}

Arg<std::vector<std::pair<std::string, std::string>>> string_map(std::string_view key) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  auto read = [](const json::Value& v) -> json::Read<Pairs> {
    if (!v.is_object()) return std::unexpected(json::type_error(v, "a map"));
    Pairs out;
    for (auto it = v.begin(); it != v.end(); ++it) {
      auto s = json::read_string(it.value());
      if (!s) return std::unexpected(s.error());
      out.emplace_back(it.key(), std::move(*s));
    }
    return out;
  };
  return {key, read, false};
}

Arg<json::Value> any(std::string_view key) {
  return {key, [](const json::Value& v) -> json::Read<json::Value> { return v; }, false};
}

}  // namespace arg

}  // namespace orvel::commands
