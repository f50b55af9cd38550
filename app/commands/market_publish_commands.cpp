#include "app/commands/market_publish_commands.hpp"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/commands/local_characters.hpp"
#include "core/api/market.hpp"
#include "core/client/installs.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/market_apply.hpp"
#include "service/sign_in.hpp"

namespace orvel::commands {

Result market_local_body(service::Service& service) {
  std::vector<CharacterRef> characters;
  if (auto listed = local_characters_body(service)) characters = std::move(*listed);
  json::Value list = json::Value::array();
  for (const auto& install : client::find_installs()) {
    json::Value v = json::Value::object();
    client::channel_field(v, install.channel);
    v["version"] = install.version ? json::Value(*install.version) : json::Value();
    json::Value sets = json::Value::array();
    for (auto& name : client::hotkey_set_names(install.dir)) sets.push_back(std::move(name));
    v["hotkey_sets"] = std::move(sets);
    json::Value refs = json::Value::array();
    for (const auto& ref : characters)
      if (ref.channel == install.channel) refs.push_back(character_ref_to_json(ref));
    v["characters"] = std::move(refs);
    list.push_back(std::move(v));
  }
  return list;
}

Result market_publish_body(service::Service& service, std::optional<std::int64_t> id,
                           client::Channel channel, json::Value meta, client::Pick pick) {
  auto client = service::api_client_of(service);
  if (!client) return std::unexpected(std::move(client.error()));
  std::optional<client::ClientInstall> install;
  for (auto& found : client::find_installs())
    if (found.channel == channel) {
      install = std::move(found);
      break;
    }
  if (!install) return std::unexpected(service::UiError{"no_client", ""});
  auto picked = client::build_pick(install->dir, pick);
  if (!picked) return std::unexpected(service::UiError{"local", picked.error().text()});
  // An item nobody could apply is refused before anything goes out.
  if (auto bounded = engine::check_market_files(*picked); !bounded)
    return std::unexpected(service::UiError{"local", bounded.error().text()});
  if (meta.is_null()) meta = json::Value::object();
  if (!meta.is_object()) return std::unexpected(service::UiError{"local", "meta não é um objeto"});
  meta["client_version"] = install->version ? json::Value(*install->version) : json::Value();

  std::vector<api::MarketFile> files;
  std::vector<std::string> digests;
  for (const auto& file : *picked) {
    files.push_back({file.path, client::sha256_hex(file.content), file.content.size()});
    digests.push_back(files.back().sha256);
  }
  auto fail = [&](const api::ApiError& e) -> Result {
    return std::unexpected(service::check_401(service, *client, e));
  };
  auto missing = api::post_market_blobs_missing(**client, digests);
  if (!missing) return fail(missing.error());
  const std::set<std::string> lacking(missing->begin(), missing->end());
  for (std::size_t i = 0; i < picked->size() && !lacking.empty(); ++i) {
    if (!lacking.contains(files[i].sha256)) continue;
    if (auto put = api::put_market_blob(**client, files[i].sha256, (*picked)[i].content); !put)
      return fail(put.error());
  }
  std::vector<std::string> parts;
  for (client::MarketPart part : client::kAllMarketParts)
    if (pick.parts.contains(part)) parts.emplace_back(client::market_part_word(part));
  if (id) {
    auto put = api::put_market_item(**client, *id, std::move(meta),
                                    api::MarketContent{std::move(parts), std::move(files)});
    if (!put) return fail(put.error());
    return json::Value(*id);
  }
  auto created = api::post_market(**client, std::move(meta), parts, files);
  if (!created) return fail(created.error());
  return json::Value(*created);
}

Result market_update_body(service::Service& service, std::int64_t id, json::Value meta) {
  return signed_in(service, [&](const api::ApiClient& c) {
    return api::put_market_item(c, id, std::move(meta), std::nullopt);
  });
}

Result market_fork_body(service::Service& service, std::int64_t id) {
  return signed_in(service,
                   [&](const api::ApiClient& c) -> std::expected<json::Value, api::ApiError> {
                     auto copy = api::post_market_fork(c, id);
                     if (!copy) return std::unexpected(std::move(copy.error()));
                     return json::Value(*copy);
                   });
}

Result market_delete_body(service::Service& service, std::int64_t id) {
  return signed_in(
      service, [&](const api::ApiClient& c) { return as_null(api::post_market_delete(c, id)); });
}

namespace arg {

Arg<client::Pick> pick(std::string_view key) { return {key, client::read_pick, false}; }

}  // namespace arg

}  // namespace orvel::commands
