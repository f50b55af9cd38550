#pragma once
// The check a downloaded installer must pass before it is written anywhere.
#include <expected>
#include <string>
#include <string_view>

#include "app/update/semver.hpp"

namespace orvel::update {

// `public_key` and `signature` are Base64 texts of a minisign public-key
// file and signature file. Beyond minisign's own check, the trusted comment
// (tab-separated fields) must hold a field "version:<v>", and every such
// field must name `release`.
std::expected<void, std::string> verify_release(std::string_view data, std::string_view public_key,
                                                std::string_view signature, const SemVer& release);

}  // namespace orvel::update
