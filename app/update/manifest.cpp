#include "app/update/manifest.hpp"

#include "app/update/rfc3339.hpp"
#include "core/api/http_agent.hpp"
#include "core/json/record.hpp"

namespace orvel::update {
namespace {

using json::Presence;
using Step = std::expected<void, json::Error>;

constexpr std::string_view kInvalid = "manifesto de atualização inválido: ";

std::unexpected<json::Error> invalid(std::string why) {
  return std::unexpected(json::Error{std::move(why)});
}

// A text member, absent and null alike (the fields are AbsentAsNull): none
// for null, an error for any other type.
Step read_text(const json::Value& v, std::string_view key, std::optional<std::string>& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return invalid("\"" + std::string(key) + "\" não é texto");
  out = v.get<std::string>();
  return {};
}

// The manifest's fields are read in the table's order, each with the
// manifest's own error text, so a manifest with several faults is told the
// first of them in this order.
struct EntryFields {
  std::optional<std::string> url;
  std::optional<std::string> signature;
};
const json::Field<EntryFields> kEntryFields[] = {
    {"url", Presence::AbsentAsNull,
     [](const json::Value& v, EntryFields& e) { return read_text(v, "url", e.url); }},
    {"signature", Presence::AbsentAsNull,
     [](const json::Value& v, EntryFields& e) { return read_text(v, "signature", e.signature); }},
};
const json::RecordSpec<EntryFields> kEntry{"entry", kEntryFields, json::Order::Declared};

std::expected<ManifestEntry, json::Error> read_entry(const json::Value& value,
                                                     const std::string& where) {
  if (!value.is_object()) return invalid(where + " não é um objeto");
  auto e = json::read_record(value, kEntry);
  if (!e) return std::unexpected(std::move(e.error()));
  if (!e->url) return invalid(where + " sem \"url\"");
  if (!e->signature) return invalid(where + " sem \"signature\"");
  if (!api::url_parts(*e->url)) return invalid(where + " com \"url\" que não é absoluto");
  return ManifestEntry{std::move(*e->url), std::move(*e->signature)};
}

struct ManifestFields {
  std::optional<std::string> version;  // "version", else "name"
  bool has_platforms = false;
  Manifest manifest;
};

// "name" stands in for a missing or null "version"; after it the version is
// known, so it is checked here, before the fields that follow.
Step read_name(const json::Value& v, ManifestFields& m) {
  if (!m.version)
    if (auto r = read_text(v, "name", m.version); !r) return r;
  if (!m.version) return invalid("sem \"version\"");
  auto parsed = parse_semver(*m.version);
  if (!parsed) return invalid("\"version\" não é uma versão semântica");
  m.manifest.version = std::move(*parsed);
  return {};
}

Step read_pub_date(const json::Value& v, ManifestFields&) {
  std::optional<std::string> date;
  if (auto r = read_text(v, "pub_date", date); !r) return r;
  if (date && !is_rfc3339(*date)) return invalid("\"pub_date\" não é RFC 3339");
  return {};
}

Step read_platforms(const json::Value& v, ManifestFields& m) {
  if (!v.is_object()) return invalid("\"platforms\" não é um objeto");
  for (const auto& [name, item] : v.items()) {
    auto entry = read_entry(item, "\"platforms\"." + name);
    if (!entry) return std::unexpected(std::move(entry.error()));
    m.manifest.platforms.insert_or_assign(name, std::move(*entry));
  }
  m.has_platforms = true;
  return {};
}

const json::Field<ManifestFields> kManifestFields[] = {
    {"version", Presence::AbsentAsNull,
     [](const json::Value& v, ManifestFields& m) { return read_text(v, "version", m.version); }},
    {"name", Presence::AbsentAsNull, read_name},
    {"notes", Presence::AbsentAsNull,
     [](const json::Value& v, ManifestFields& m) {
       return read_text(v, "notes", m.manifest.notes);
     }},
    {"pub_date", Presence::AbsentAsNull, read_pub_date},
    // Without it, the manifest's own url and signature serve every platform.
    {"platforms", Presence::Optional, read_platforms},
};
const json::RecordSpec<ManifestFields> kManifest{"manifest", kManifestFields,
                                                 json::Order::Declared};

}  // namespace

std::expected<Manifest, std::string> read_manifest(const json::Value& value) {
  auto refused = [](const json::Error& e) {
    return std::unexpected(std::string(kInvalid) + e.message);
  };
  // Only the object form: the engine's array form is no manifest.
  if (!value.is_object()) return refused(json::Error{"não é um objeto"});
  auto fields = json::read_record(value, kManifest);
  if (!fields) return refused(fields.error());
  if (!fields->has_platforms) {
    auto entry = read_entry(value, "o manifesto");
    if (!entry) return refused(entry.error());
    fields->manifest.everywhere = std::move(*entry);
  }
  return std::move(fields->manifest);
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
