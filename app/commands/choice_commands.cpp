#include "app/commands/choice_commands.hpp"

#include "core/api/account.hpp"
#include "core/api/profiles.hpp"

namespace orvel::commands {

namespace {

// Message keys of what is never backed up, each with the key of its reason;
// the page holds the texts.
constexpr std::string_view kFixed[][2] = {{"fixed_login", "fixed_login_why"},
                                          {"fixed_window", "fixed_window_why"},
                                          {"fixed_cache", "fixed_cache_why"}};

json::Value choice_value(const api::Me& me) {
  json::Value parts = json::Value::array();
  for (changes::Part part : changes::kAllParts) {
    const bool on = me.choice.contains(part);
    // Screenshots need cloud space first; a part already on stays switchable.
    const bool locked = part == changes::Part::Screenshots && me.shots.limit == 0 && !on;
    json::Value row = json::Value::object();
    row["part"] = std::string(changes::part_word(part));
    row["on"] = on;
    row["locked"] = locked;
    parts.push_back(std::move(row));
  }
  json::Value fixed = json::Value::array();
  for (const auto& pair : kFixed)
    fixed.push_back(json::Value::array({std::string(pair[0]), std::string(pair[1])}));
  json::Value v = json::Value::object();
  v["parts"] = std::move(parts);
  v["fixed"] = std::move(fixed);
  v["shots"] = api::to_json(me.shots);
  return v;
}

}  // namespace

ApiResult choice_body(const SignedInCall& call) {
  auto me = api::get_me(call.client);
  if (!me) return std::unexpected(std::move(me.error()));
  call.service.set_chosen_parts(me->choice);
  return choice_value(*me);
}

ApiResult set_choice_body(const SignedInCall& call, std::vector<changes::Part> parts) {
  changes::PartSet set;
  for (changes::Part part : parts) set.insert(part);
  auto kept = api::put_choice(call.client, set);
  if (!kept) return std::unexpected(std::move(kept.error()));
  // What the server keeps, not what was sent.
  call.service.set_chosen_parts(*kept);
  call.service.post({service::WorkMessage::Kind::RunNow});
  return choice_body(call);
}

}  // namespace orvel::commands
