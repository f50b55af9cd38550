#pragma once
// The update manifest the update host serves, read strictly: it is outside
// input.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/update/semver.hpp"
#include "core/json/value.hpp"

namespace orvel::update {

struct ManifestEntry {
  std::string url;  // an absolute address
  std::string signature;
};

struct Manifest {
  SemVer version;                                  // from "version", else "name"
  std::optional<std::string> notes;                // "notes"; none when absent or null
  std::map<std::string, ManifestEntry> platforms;  // "platforms", when present
  std::optional<ManifestEntry> everywhere;         // top-level url/signature without "platforms"
};

// "version" (or "name") a semantic version; "notes" and "pub_date" text or
// null, "pub_date" RFC 3339; "platforms" an object of {url, signature}
// entries, else top-level "url" and "signature". Other members are ignored.
std::expected<Manifest, std::string> read_manifest(const json::Value& value);

// The entry for `platform`: from "platforms" when the manifest has it
// (missing there is an error), else the top-level one.
std::expected<ManifestEntry, std::string> entry_for(const Manifest& manifest,
                                                    std::string_view platform);

}  // namespace orvel::update
