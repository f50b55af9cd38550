#pragma once
// What the account keeps besides its versions: profiles, the chosen parts,
// characters and their verification, nicknames and the screenshot filter.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/api/records.hpp"
#include "core/api/transport.hpp"
#include "core/changes/parts.hpp"

namespace orvel::api {

std::expected<ProfilesReply, ApiError> get_profiles(const ApiClient& client);
// The new profile's id; a success reply without an integer "id" is Decode "sem id".
std::expected<std::int64_t, ApiError> post_profile(const ApiClient& client, const std::string& name,
                                                   std::optional<std::int64_t> copy_from);
std::expected<void, ApiError> post_profile_use(const ApiClient& client, std::int64_t id);
std::expected<void, ApiError> post_profile_rename(const ApiClient& client, std::int64_t id,
                                                  const std::string& name);
std::expected<void, ApiError> post_profile_delete(const ApiClient& client, std::int64_t id);

std::expected<changes::PartSet, ApiError> get_choice(const ApiClient& client);
// Sends the parts in declared order; answers the set the server keeps.
std::expected<changes::PartSet, ApiError> put_choice(const ApiClient& client,
                                                     changes::PartSet parts);

std::expected<Characters, ApiError> get_characters(const ApiClient& client);
std::expected<Verification, ApiError> post_character_check(const ApiClient& client,
                                                           const std::string& name);
std::expected<Verification, ApiError> post_character_verify(const ApiClient& client,
                                                            const std::string& name);
// True only when the reply says {"ok": true}.
std::expected<bool, ApiError> post_character_remove(const ApiClient& client,
                                                    const std::string& name);

// `character` is the character folder's name.
std::expected<void, ApiError> put_nickname(const ApiClient& client, const std::string& character,
                                           const std::string& name);
// Character number (text) → nickname, ordered by the number's text.
std::expected<std::map<std::string, std::string>, ApiError> get_nicknames(const ApiClient& client);

std::expected<ShotsFilter, ApiError> get_shots_filter(const ApiClient& client);
std::expected<ShotsFilter, ApiError> put_shots_filter(const ApiClient& client,
                                                      const ShotsFilter& filter);

}  // namespace orvel::api
