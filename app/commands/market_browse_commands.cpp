#include "app/commands/market_browse_commands.hpp"

#include <algorithm>

#include "app/commands/frame.hpp"
#include "core/api/market.hpp"
#include "service/line_requests.hpp"
#include "service/sign_in.hpp"

namespace orvel::commands {

Result market_search_body(service::Service& service,
                          std::vector<std::pair<std::string, std::string>> query) {
  std::stable_sort(query.begin(), query.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return signed_in(service, [&](const api::ApiClient& c) { return api::get_market(c, query); });
}

Result market_get_body(service::Service& service, std::int64_t id) {
  return signed_in(service, [&](const api::ApiClient& c) { return api::get_market_item(c, id); });
}

Result market_mine_body(service::Service& service) {
  auto mine = signed_in(service, [&](const api::ApiClient& c) { return api::get_market_mine(c); });
  if (!mine) return mine;
  json::Value value = std::move(*mine);
  if (value.is_null()) value = json::Value::object();
  if (!value.is_object())
    return std::unexpected(service::UiError{"local", "a resposta de market/mine não é um objeto"});
  // Keeps its place when the server already has the key.
  value["applied"] = service::read_applied(service.data_dir());
  return value;
}

Result market_tags_body(service::Service& service) {
  return signed_in(service,
                   [&](const api::ApiClient& c) -> std::expected<json::Value, api::ApiError> {
                     auto tags = api::get_market_tags(c);
                     if (!tags) return std::unexpected(std::move(tags.error()));
                     json::Value list = json::Value::array();
                     for (auto& tag : *tags) list.push_back(std::move(tag));
                     return list;
                   });
}

Result market_like_body(service::Service& service, std::int64_t id, bool on) {
  return signed_in(service,
                   [&](const api::ApiClient& c) { return api::post_market_like(c, id, on); });
}

Result market_attach_body(service::Service& service, std::int64_t id, bool on) {
  return signed_in(service,
                   [&](const api::ApiClient& c) { return api::post_market_attach(c, id, on); });
}

}  // namespace orvel::commands
