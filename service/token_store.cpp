#include "service/token_store.hpp"

#include <atomic>
#include <cerrno>
#include <iostream>

#include "core/text/text.hpp"
#include "platform/credential_store.hpp"
#include "platform/file_layer.hpp"
#include "platform/private_file.hpp"

namespace orvel::service {
namespace {

platform::CredentialKey key_of(const CredentialEntry& entry) {
  return {entry.service, entry.account};
}

// Why a token file that is there was not used; said once per run, as every
// start of the service would find the same file.
void tell_refused(const std::filesystem::path& file, std::error_code why) {
  static std::atomic<bool> told{false};
  if (why == std::errc::no_such_file_or_directory || told.exchange(true)) return;
  std::string reason;
  switch (why.value()) {
    case EACCES:
      reason =
          "outros usuários podem ler o arquivo ou escrever na pasta (arquivo 0600 e pasta "
          "0700 esperados)";
      break;
    case EPERM:
      reason = "o arquivo ou a pasta é de outro usuário";
      break;
    case ELOOP:
      reason = "há um link no lugar do arquivo";
      break;
    default:
      reason = why.message();
  }
  std::cerr << "token não usado: " << file.string() << ": " << reason
            << "; é preciso entrar de novo\n";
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
  // mode (the reader refuses a link, another user's file, and a file or
  // folder open to others). A refused file counts as none: the user signs in
  // again and the new token replaces it privately.
  auto bytes = platform::read_private_file(data_dir / kTokenFile);
  if (!bytes) {
    tell_refused(data_dir / kTokenFile, bytes.error());
    return std::nullopt;
  }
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
