#pragma once
// Where the sign-in token survives a restart: the desktop's secret store
// (service "orvelbackup", account the lower-cased user name), else the file
// "token" in the data folder, readable by this user only. Nothing here
// reports a failure: a token that cannot be kept only means the next start
// is signed out.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::service {

inline constexpr std::string_view kCredentialService = "orvelbackup";
inline constexpr std::string_view kTokenFile = "token";
// The sync server's session tokens begin with this; it tells a usable token
// file from anything else.
inline constexpr std::string_view kTokenPrefix = "ovb_";

struct CredentialEntry {
  std::string service;
  std::string account;
};

// The entry for a user name, or none for a name the store cannot key (empty
// or not UTF-8). Names that differ only in letter case share an entry.
std::optional<CredentialEntry> credential_entry(std::string_view user);

// The trimmed text when, trimmed, it is UTF-8 of at least four characters
// beginning with the token prefix; else none.
std::optional<std::string> token_of_expected_form(std::string_view text);

// The secret store's entry first (exactly as stored), else the file. An
// empty stored secret counts as none.
std::optional<std::string> load_token(const std::filesystem::path& data_dir, std::string_view user,
                                      bool use_credential_store);

// Into the secret store (then the file goes), else into the file. An empty
// token is never stored: the user's stored token is removed instead.
void save_token(const std::filesystem::path& data_dir, std::string_view user,
                std::string_view token, bool use_credential_store);

// From both places.
void delete_token(const std::filesystem::path& data_dir, std::string_view user,
                  bool use_credential_store);

}  // namespace orvel::service
