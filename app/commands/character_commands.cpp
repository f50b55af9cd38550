/*
 * Passes character requests through the signed-in client. Listing, verifying and checking share
 * one conversion from record to JSON, while removal answers with a plain boolean.
 */
#include "app/commands/character_commands.hpp"

#include "core/api/profiles.hpp"
#include "core/api/records.hpp"

namespace orvel::commands {

namespace {

template <class T>
ApiResult record(const std::expected<T, api::ApiError>& r) {
  // The result is a const reference, so the error is copied here rather than moved.
  if (!r) return std::unexpected(r.error());
  return json::Value(api::to_json(*r));
}

}  // namespace

ApiResult characters_body(const SignedInCall& call) {
  return record(api::get_characters(call.client));
}

ApiResult verify_character_body(const SignedInCall& call, std::string name) {
  return record(api::post_character_verify(call.client, name));
}

ApiResult check_character_body(const SignedInCall& call, std::string name) {
  return record(api::post_character_check(call.client, name));
}

ApiResult remove_character_body(const SignedInCall& call, std::string name) {
  auto ok = api::post_character_remove(call.client, name);
  if (!ok) return std::unexpected(std::move(ok.error()));
  // A false from the server is still a successful answer; only a failed request becomes an error.
  return json::Value(*ok);
}

}  // namespace orvel::commands
