#pragma once
// The desktop's secret store: the freedesktop Secret Service, through
// libsecret. An entry is found by two attributes, "service" and "account".
// Every call runs on a thread of its own and is given up (and cancelled)
// after `timeout`, so a store that hangs never holds the caller; a store
// that would have to ask the user for a password (a locked collection, no
// default collection yet) counts as unavailable rather than prompting.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::platform {

inline constexpr std::chrono::milliseconds kCredentialTimeout{5000};

struct CredentialKey {
  std::string service;
  std::string account;
};

// The entry's secret (raw bytes); none when there is no unlocked entry, no
// Secret Service, or the call fails or runs out of time.
std::optional<std::string> credential_read(const CredentialKey& key,
                                           std::chrono::milliseconds timeout = kCredentialTimeout);

// Creates or replaces the entry in the default collection. False when the
// store did not take it.
bool credential_write(const CredentialKey& key, std::string_view label, std::string_view secret,
                      std::chrono::milliseconds timeout = kCredentialTimeout);

// Removes the unlocked entries of the key. True when the store answered
// (whether or not there was an entry).
bool credential_delete(const CredentialKey& key,
                       std::chrono::milliseconds timeout = kCredentialTimeout);

}  // namespace orvel::platform
