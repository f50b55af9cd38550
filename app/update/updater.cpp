/*
 * Fetches the manifest and the installer, yielding a newer release or verified bytes. Both
 * requests go through get, which applies the address rule, time limits and size cap but leaves the
 * HTTP status to its caller. check_release produces the Release that download_verified takes, and
 * nothing is kept between the two calls.
 */
#include "app/update/updater.hpp"

#include "app/update/release_signature.hpp"
#include "core/api/http_agent.hpp"
#include "core/json/parse.hpp"

namespace orvel::update {
namespace {

std::unexpected<UpdateFailure> fail(std::string text) {
  return std::unexpected(UpdateFailure{std::move(text)});
}

// The address is checked before any request: only https, or http to this
// computer. It is not repeated in the text (it may carry a password).
std::optional<UpdateFailure> refuse_url(std::string_view url) {
  auto parts = api::url_parts(url);
  if (!parts || (parts->scheme != "https" && parts->scheme != "http"))
    return UpdateFailure{"endereço de atualização inválido (esperado https://…)"};
  if (parts->scheme == "http" && !api::is_loopback_host(parts->host))
    return UpdateFailure{"o endereço de atualização precisa usar https://"};
  return std::nullopt;
}

// The texts are borrowed from the config or the release, so a Fetch must not outlive them.
struct Fetch {
  std::string_view url;
  std::string_view accept;
  std::size_t cap;
  std::chrono::milliseconds total;
};

std::expected<api::HttpReply, UpdateFailure> get(const UpdaterConfig& config, const Fetch& f) {
  if (auto refused = refuse_url(f.url)) return std::unexpected(std::move(*refused));
  api::AgentOptions options;
  options.connect = config.connect;
  options.total = f.total;
  options.user_agent = "orvelbackup-updater/" + config.current_version;
  api::HttpAgent agent(options);
  api::HttpRequest request;
  request.url = std::string(f.url);
  request.headers = {{"Accept", std::string(f.accept)}};
  request.body_cap = f.cap;
  auto reply = agent.perform(request);
  if (!reply) return fail("falha de rede: " + reply.error().text);
  // A body that broke off is a failure here, so callers do not parse or verify a partial one.
  if (!reply->body_complete) return fail("falha de rede: " + reply->body_error);
  return std::move(*reply);
}

}  // namespace

json::Value to_json(const UpdateInfo& info) {
  json::Value out = json::Value::object();
  out["version"] = info.version;
  out["notes"] = info.notes ? json::Value(*info.notes) : json::Value(nullptr);
  return out;
}

std::expected<std::optional<Release>, UpdateFailure> check_release(const UpdaterConfig& config) {
  auto running = parse_semver(config.current_version);
  // Parsed before the request, so an unusable program version fails without any network traffic.
  if (!running) return fail("a versão do programa não é uma versão semântica");
  auto reply =
      get(config, {config.endpoint, "application/json", config.manifest_cap, config.manifest_time});
  if (!reply) return std::unexpected(std::move(reply.error()));
  // Must come before the range test, which 204 would pass, leaving an empty body to fail as JSON.
  if (reply->status == 204) return std::optional<Release>();
  if (reply->status < 200 || reply->status > 299)
    return fail("o servidor de atualizações respondeu HTTP " + std::to_string(reply->status));
  auto value = json::parse(reply->body);
  if (!value) return fail("manifesto de atualização inválido: " + value.error().message);
  auto manifest = read_manifest(*value);
  if (!manifest) return fail(std::move(manifest.error()));
  // With 1.2.0 running, 1.2.0-rc.1 is not newer but 1.2.0+2 is. Testing this before entry_for
  // means a missing platform entry matters only for a newer release.
  if (compare(manifest->version, *running) <= 0) return std::optional<Release>();
  auto entry = entry_for(*manifest, config.platform);
  if (!entry) return fail(std::move(entry.error()));
  // Braced initialisers are evaluated left to right, so the version's text is made before the
  // version itself is moved away.
  Release release{{to_string(manifest->version), std::move(manifest->notes)},
                  std::move(manifest->version),
                  std::move(*entry)};
  return std::optional<Release>(std::move(release));
}

std::optional<UpdateInfo> check_for_update(const UpdaterConfig& config) {
  auto release = check_release(config);
  // Failure and "nothing newer" merge here; callers that must tell them apart use check_release.
  if (!release || !*release) return std::nullopt;
  return std::move((*release)->info);
}

std::expected<std::string, UpdateFailure> download_verified(const UpdaterConfig& config,
                                                            const Release& release) {
  // Never back to an older or the same version, however the release came.
  auto running = parse_semver(config.current_version);
  if (!running || compare(release.version, *running) <= 0)
    return fail("a versão oferecida não é mais nova que a instalada");
  auto reply = get(config, {release.entry.url, "application/octet-stream", config.installer_cap,
                            config.download_time});
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (reply->status < 200 || reply->status > 299)
    return fail("o download da atualização respondeu HTTP " + std::to_string(reply->status));
  // The version expected is the one the manifest claimed: if it offers 2.0.0 but supplies an
  // installer signed as 1.0.0, the check fails here.
  auto verified =
      verify_release(reply->body, config.public_key, release.entry.signature, release.version);
  if (!verified) return fail(std::move(verified.error()));
  // A member is not moved implicitly on return; without std::move the whole installer would be
  // copied.
  return std::move(reply->body);
}

}  // namespace orvel::update
