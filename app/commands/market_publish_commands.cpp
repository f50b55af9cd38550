/*
 * Lists what each installation on this computer can offer the market and turns a chosen pick into
 * a market item. Publishing goes from local to remote: find the installation, gather and check its
 * files, hash them, ask the server which contents it lacks, upload those, and only then write the
 * item that refers to them. The remaining bodies change, copy or delete an item with one request
 * and touch no local files.
 */
#include "app/commands/market_publish_commands.hpp"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/local_characters.hpp"
#include "core/api/market.hpp"
#include "core/client/installs.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/market_apply.hpp"

namespace orvel::commands {

Result market_local_body(const LocalCall& call) {
  std::vector<CharacterRef> characters;
  // Characters are fetched once, before the loop, and then shared out by channel; on failure the
  // vector stays empty and each installation is still listed.
  if (auto listed = call.signed_in_step(local_characters)) characters = std::move(*listed);
  json::Value list = json::Value::array();
  for (const auto& install : client::find_installs()) {
    json::Value v = json::Value::object();
    client::channel_field(v, install.channel);
    // An installation whose version is unknown still has the key, holding null.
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

ApiResult market_publish_body(const SignedInCall& call, std::optional<std::int64_t> id,
                              client::Channel channel, json::Value meta, client::Pick pick) {
  std::optional<client::ClientInstall> install;
  // The first installation found for the channel is the one published from; with none, the call
  // ends as "no_client" before any file is read.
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
  // Replaces whatever "client_version" the page put in meta, so the item carries the version of
  // the installation its files came from, or null when that is unknown.
  meta["client_version"] = install->version ? json::Value(*install->version) : json::Value();

  std::vector<api::MarketFile> files;
  std::vector<std::string> digests;
  for (const auto& file : *picked) {
    // files, digests and *picked stay in the same order, which lets the upload loop below find a
    // file's content by the index of its digest.
    files.push_back({file.path, client::sha256_hex(file.content), file.content.size()});
    digests.push_back(files.back().sha256);
  }
  auto missing = api::post_market_blobs_missing(call.client, digests);
  if (!missing) return std::unexpected(std::move(missing.error()));
  const std::set<std::string> lacking(missing->begin(), missing->end());
  // Contents go up before the item is written, so a failed upload returns while the item is still
  // uncreated or unchanged. An empty set ends the loop at once: when the server has everything,
  // nothing is uploaded.
  for (std::size_t i = 0; i < picked->size() && !lacking.empty(); ++i) {
    if (!lacking.contains(files[i].sha256)) continue;
    if (auto put = api::put_market_blob(call.client, files[i].sha256, (*picked)[i].content); !put)
      return std::unexpected(std::move(put.error()));
  }
  std::vector<std::string> parts;
  // Part words follow the order of kAllMarketParts, not the order in which the pick named them.
  for (client::MarketPart part : client::kAllMarketParts)
    if (pick.parts.contains(part)) parts.emplace_back(client::market_part_word(part));
  // With an id, the existing item gets new details and content and the same id is returned;
  // without one, the server's id for the new item is.
  if (id) {
    auto put = api::put_market_item(call.client, *id, std::move(meta),
                                    api::MarketContent{std::move(parts), std::move(files)});
    if (!put) return std::unexpected(std::move(put.error()));
    return json::Value(*id);
  }
  auto created = api::post_market(call.client, std::move(meta), parts, files);
  if (!created) return std::unexpected(std::move(created.error()));
  return json::Value(*created);
}

ApiResult market_update_body(const SignedInCall& call, std::int64_t id, json::Value meta) {
  // No content is passed, so this request carries details only, unlike the publishing path, which
  // sends parts and files with them.
  return api::put_market_item(call.client, id, std::move(meta), std::nullopt);
}

ApiResult market_fork_body(const SignedInCall& call, std::int64_t id) {
  auto copy = api::post_market_fork(call.client, id);
  if (!copy) return std::unexpected(std::move(copy.error()));
  return json::Value(*copy);
}

ApiResult market_delete_body(const SignedInCall& call, std::int64_t id) {
  return as_null(api::post_market_delete(call.client, id));
}

namespace arg {

Arg<client::Pick> pick(std::string_view key) { return {key, client::read_pick, false}; }

}  // namespace arg

}  // namespace orvel::commands
