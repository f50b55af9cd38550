#pragma once
// The account's server calls: sign-in and registration (which give the
// client its token), sign-out, password reset and changes, two-factor
// sign-in, the account record and the devices. Texts go out exactly as given.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/api/records.hpp"
#include "core/api/transport.hpp"

namespace orvel::api {

// On success the client's token becomes the reply's; on failure it stays.
std::expected<Login, ApiError> post_login(ApiClient& client, const std::string& login,
                                          const std::string& password,
                                          const std::optional<std::string>& otp,
                                          const std::string& device_name);
std::expected<Login, ApiError> post_register(ApiClient& client, const std::string& name,
                                             const std::string& email, const std::string& password,
                                             const std::string& device_name,
                                             const std::optional<std::string>& invite);
// The client is left without a token whatever the outcome.
std::expected<void, ApiError> post_logout(ApiClient& client);

std::expected<void, ApiError> post_password_forgot(const ApiClient& client,
                                                   const std::string& login,
                                                   const std::string& lang);
std::expected<void, ApiError> post_password_reset(const ApiClient& client, const std::string& login,
                                                  const std::string& code,
                                                  const std::string& password);
std::expected<void, ApiError> post_account_password(const ApiClient& client,
                                                    const std::string& old_password,
                                                    const std::string& new_password);
std::expected<void, ApiError> post_account_email(const ApiClient& client,
                                                 const std::string& password,
                                                 const std::string& email);

struct TotpSetup {
  std::string secret;  // empty when the reply holds no text for it
  std::string uri;
};
std::expected<TotpSetup, ApiError> post_2fa_setup(const ApiClient& client);
// The recovery codes, in the server's order.
std::expected<std::vector<std::string>, ApiError> post_2fa_enable(const ApiClient& client,
                                                                  const std::string& code);
std::expected<void, ApiError> post_2fa_disable(const ApiClient& client, const std::string& password,
                                               const std::string& code);

std::expected<Me, ApiError> get_me(const ApiClient& client);
std::expected<std::vector<Device>, ApiError> get_devices(const ApiClient& client);
std::expected<void, ApiError> post_device_revoke(const ApiClient& client, std::int64_t id);

}  // namespace orvel::api
