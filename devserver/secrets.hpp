#pragma once
// Random codes and one-way digests of the secrets the server keeps. Passwords
// are kept as salted PBKDF2 digests, tokens and one-time codes as SHA-256, so
// a saved state file holds none of them in the clear.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::devserver {

std::string random_bytes(std::size_t n);
std::string random_hex(std::size_t bytes);
std::string random_digits(std::size_t n);
// Lower-case letters and digits without look-alikes.
std::string random_word(std::size_t n);

// "pbkdf2$<iterations>$<salt hex>$<digest hex>"
std::string hash_password(std::string_view password);
bool check_password(std::string_view password, std::string_view stored);

// The form in which tokens and codes are stored and looked up.
std::string secret_digest(std::string_view secret);

// Compares without leaking where the texts differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace orvel::devserver
