#pragma once
// Time-based one-time codes: HMAC-SHA1, 30-second steps, 6 digits, with the
// secret in base32 as authenticator apps take it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::devserver {

std::string base32_encode(std::string_view bytes);
std::optional<std::string> base32_decode(std::string_view text);

// The code for a base32 secret at a Unix time.
std::string totp_code(std::string_view secret_base32, std::int64_t unix_seconds);

// Accepts the code of the current step and of one step either side, so a
// clock a little off still signs in.
bool totp_accepts(std::string_view secret_base32, std::string_view code, std::int64_t unix_seconds);
// The step (Unix time / 30) whose code `code` is, among those totp_accepts
// takes; none when it is none of them.
std::optional<std::int64_t> totp_step(std::string_view secret_base32, std::string_view code,
                                      std::int64_t unix_seconds);

}  // namespace orvel::devserver
