#include "app/update/manifest.hpp"

#include "app/update/rfc3339.hpp"
#include "core/api/http_agent.hpp"

namespace orvel::update {
namespace {

std::unexpected<std::string> invalid(std::string_view why) {
  return std::unexpected("manifesto de atualização inválido: " + std::string(why));
}

// A text member; none when absent or null, an error for any other type.
std::expected<std::optional<std::string>, std::string> optional_text(const json::Value& object,
                                                                     const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return invalid(std::string("\"") + key + "\" não é texto");
  return std::optional<std::string>(it->get<std::string>());
}

std::expected<ManifestEntry, std::string> read_entry(const json::Value& value,
                                                     std::string_view where) {
  if (!value.is_object()) return invalid(std::string(where) + " não é um objeto");
  auto url = optional_text(value, "url");
  auto signature = optional_text(value, "signature");
  if (!url) return std::unexpected(url.error());
  if (!signature) return std::unexpected(signature.error());
  if (!*url) return invalid(std::string(where) + " sem \"url\"");
  if (!*signature) return invalid(std::string(where) + " sem \"signature\"");
  if (!api::url_parts(**url))
    return invalid(std::string(where) + " com \"url\" que não é absoluto");
  return ManifestEntry{std::move(**url), std::move(**signature)};
}

}  // namespace

std::expected<Manifest, std::string> read_manifest(const json::Value& value) {
  if (!value.is_object()) return invalid("não é um objeto");
  Manifest m;
  auto version = optional_text(value, "version");
  if (!version) return std::unexpected(version.error());
  if (!*version) {
    version = optional_text(value, "name");
    if (!version) return std::unexpected(version.error());
  }
  if (!*version) return invalid("sem \"version\"");
  auto parsed = parse_semver(**version);
  if (!parsed) return invalid("\"version\" não é uma versão semântica");
  m.version = std::move(*parsed);

  auto notes = optional_text(value, "notes");
  if (!notes) return std::unexpected(notes.error());
  m.notes = std::move(*notes);

  auto pub_date = optional_text(value, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  if (*pub_date && !is_rfc3339(**pub_date)) return invalid("\"pub_date\" não é RFC 3339");

  if (auto it = value.find("platforms"); it != value.end()) {
    if (!it->is_object()) return invalid("\"platforms\" não é um objeto");
    for (const auto& [name, item] : it->items()) {
      auto entry = read_entry(item, "\"platforms\"." + name);
      if (!entry) return std::unexpected(entry.error());
      m.platforms.insert_or_assign(name, std::move(*entry));
    }
    return m;
  }
  auto entry = read_entry(value, "o manifesto");
  if (!entry) return std::unexpected(entry.error());
  m.everywhere = std::move(*entry);
  return m;
}

std::expected<ManifestEntry, std::string> entry_for(const Manifest& manifest,
                                                    std::string_view platform) {
  if (manifest.everywhere) return *manifest.everywhere;
  auto it = manifest.platforms.find(std::string(platform));
  if (it == manifest.platforms.end())
    return std::unexpected("o manifesto de atualização não tem entrada para " +
                           std::string(platform));
  return it->second;
}

}  // namespace orvel::update
