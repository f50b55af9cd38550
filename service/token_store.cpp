#include "service/token_store.hpp"

#include "core/text/text.hpp"
#include "platform/credential_store.hpp"
#include "platform/file_layer.hpp"
#include "platform/private_file.hpp"

namespace orvel::service {
namespace {

platform::CredentialKey key_of(const CredentialEntry& entry) {
  return {entry.service, entry.account};
}

}  // namespace

std::optional<CredentialEntry> credential_entry(std::string_view user) {
  if (user.empty() || !text::is_valid_utf8(user)) return std::nullopt;
  return CredentialEntry{std::string(kCredentialService), text::to_lower(user)};
}

std::optional<std::string> token_of_expected_form(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  std::string trimmed = text::trim(text);
  if (text::code_points(trimmed).size() < 4 || !trimmed.starts_with(kTokenPrefix))
    return std::nullopt;
  return trimmed;
}

std::optional<std::string> load_token(const std::filesystem::path& data_dir, std::string_view user,
                                      bool use_credential_store) {
  if (use_credential_store)
    if (auto entry = credential_entry(user))
      if (auto secret = platform::credential_read(key_of(*entry)); secret && !secret->empty())
        return secret;
  // The file holds the token as plain text; its protection is its owner and
  // mode (the reader refuses a link or another user's file).
  auto bytes = platform::read_private_file(data_dir / kTokenFile);
  if (!bytes) return std::nullopt;
  return token_of_expected_form(*bytes);
}

void save_token(const std::filesystem::path& data_dir, std::string_view user,
                std::string_view token, bool use_credential_store) {
  if (token.empty()) {
    // It would make the next start look signed in and fail every request.
    delete_token(data_dir, user, use_credential_store);
    return;
  }
  if (use_credential_store)
    if (auto entry = credential_entry(user)) {
      if (platform::credential_write(key_of(*entry), "Orvel Backup (" + entry->account + ")",
                                     token)) {
        (void)platform::remove_file(data_dir / kTokenFile);
        return;
      }
    }
  (void)platform::write_private_file(data_dir / kTokenFile, token);
}

void delete_token(const std::filesystem::path& data_dir, std::string_view user,
                  bool use_credential_store) {
  if (use_credential_store)
    if (auto entry = credential_entry(user)) (void)platform::credential_delete(key_of(*entry));
  (void)platform::remove_file(data_dir / kTokenFile);
}

}  // namespace orvel::service
