/*
 * Answers the page's market browsing calls, each with one request over the signed-in client, whose
 * error goes back unchanged. Search orders its query first, tags are rebuilt as a JSON array, and
 * the user's own items gain a record read from this computer's data folder; the others pass the
 * server's reply straight through.
 */
#include "app/commands/market_browse_commands.hpp"

#include <algorithm>

#include "core/api/market.hpp"
#include "service/line_requests.hpp"

namespace orvel::commands {

ApiResult market_search_body(const SignedInCall& call,
                             std::vector<std::pair<std::string, std::string>> query) {
  // Stable, so pairs that share a key keep their incoming order: b=1, a=2, b=0 leaves as a=2, b=1,
  // b=0.
  std::stable_sort(query.begin(), query.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return api::get_market(call.client, query);
}

ApiResult market_get_body(const SignedInCall& call, std::int64_t id) {
  return api::get_market_item(call.client, id);
}

ApiResult market_mine_body(const SignedInCall& call) {
  auto mine = api::get_market_mine(call.client);
  if (!mine) return std::unexpected(std::move(mine.error()));
  json::Value value = std::move(*mine);
  // A null reply becomes an empty object so that "applied" can still be added; an array or plain
  // value cannot take a key and is refused below.
  if (value.is_null()) value = json::Value::object();
  if (!value.is_object())
    return std::unexpected(service::UiError{"local", "a resposta de market/mine não é um objeto"});
  // Keeps its place when the server already has the key.
  value["applied"] = service::read_applied(call.service.data_dir());
  return value;
}

ApiResult market_tags_body(const SignedInCall& call) {
  auto tags = api::get_market_tags(call.client);
  if (!tags) return std::unexpected(std::move(tags.error()));
  json::Value list = json::Value::array();
  for (auto& tag : *tags) list.push_back(std::move(tag));
  return list;
}

ApiResult market_like_body(const SignedInCall& call, std::int64_t id, bool on) {
  return api::post_market_like(call.client, id, on);
}

ApiResult market_attach_body(const SignedInCall& call, std::int64_t id, bool on) {
  return api::post_market_attach(call.client, id, on);
}

}  // namespace orvel::commands
