/*
 * Draws random codes from libsodium and turns passwords and tokens into text fit for storing. The
 * random generators and the password salt draw their bytes from random_bytes. hash_password writes
 * the iteration count and salt beside the digest, so check_password can repeat the derivation from
 * the stored text alone and pass both digests to same_secret.
 */
#include "devserver/secrets.hpp"

#include <nettle/pbkdf2.h>
#include <sodium.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/client/sha256.hpp"

namespace orvel::devserver {

namespace {
// Used for new hashes only: check_password takes the count from the stored text, so older hashes
// still verify after a change here.
constexpr int kIterations = 10000;

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string pbkdf2(std::string_view password, std::string_view salt, int iterations) {
  unsigned char out[32];
  pbkdf2_hmac_sha256(password.size(), reinterpret_cast<const std::uint8_t*>(password.data()),
                     static_cast<unsigned>(iterations), salt.size(),
                     reinterpret_cast<const std::uint8_t*>(salt.data()), sizeof out, out);
  return hex(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}
}  // namespace

std::string random_bytes(std::size_t n) {
  // libsodium reads the kernel's random source; it fails to start only
  // when there is none.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("no random bytes");
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

std::string random_hex(std::size_t bytes) { return hex(random_bytes(bytes)); }

std::string random_digits(std::size_t n) {
  std::string out;
  while (out.size() < n) {
    unsigned char c = static_cast<unsigned char>(random_bytes(1)[0]);
    // 250 is the largest multiple of ten a byte can reach; 250 to 255 would favour the digits 0 to
    // 5, so they are drawn again.
    if (c < 250) out.push_back(static_cast<char>('0' + c % 10));  // no modulo bias
  }
  return out;
}

std::string random_word(std::size_t n) {
  static constexpr std::string_view letters =
      "abcdefghjkmnpqrstuvwxyz23456789";  // 31, no 0/o/1/l/i
  std::string out;
  while (out.size() < n) {
    unsigned char c = static_cast<unsigned char>(random_bytes(1)[0]);
    // 248 is 8 * 31, so each letter stands for exactly eight byte values. A change to the
    // alphabet's length needs a new bound.
    if (c < 248) out.push_back(letters[c % letters.size()]);
  }
  return out;
}

std::string hash_password(std::string_view password) {
  std::string salt = random_bytes(16);
  return "pbkdf2$" + std::to_string(kIterations) + "$" + hex(salt) + "$" +
         pbkdf2(password, salt, kIterations);
}

bool check_password(std::string_view password, std::string_view stored) {
  // pbkdf2$<n>$<salt>$<digest>
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last field, which no '$' closes, is added too.
  for (std::size_t i = 0; i <= stored.size(); ++i) {
    if (i == stored.size() || stored[i] == '$') {
      parts.push_back(stored.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() != 4 || parts[0] != "pbkdf2") return false;
  int iterations = 0;
  for (char c : parts[1]) {
    // The bound is tested before the multiplication: at most 10,000,000 * 10 + 9 results, which
    // fits an int.
    if (c < '0' || c > '9' || iterations > 10'000'000) return false;
    iterations = iterations * 10 + (c - '0');
  }
  // A count of none derives nothing (the key derivation refuses it).
  if (iterations == 0) return false;
  std::string salt;
  // The loop below reads digits in pairs, so an odd length would read past the end.
  if (parts[2].size() % 2) return false;
  for (std::size_t i = 0; i < parts[2].size(); i += 2) {
    auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    salt.push_back(static_cast<char>(v(parts[2][i]) * 16 + v(parts[2][i + 1])));
  }
  return same_secret(pbkdf2(password, salt, iterations), parts[3]);
}

// Unsalted, so equal secrets give equal digests and a token can be found by its digest as a key.
std::string secret_digest(std::string_view secret) { return client::sha256_hex(secret); }

bool same_secret(std::string_view a, std::string_view b) {
  // The sizes must match first, because sodium_memcmp reads a.size() bytes from both.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace orvel::devserver
