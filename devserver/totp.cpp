/*
 * Makes and checks one-time codes. The base32 secret is decoded to the raw key, the Unix time is
 * divided into steps, and hotp() turns key and step into six digits; checking recomputes the codes
 * of nearby steps and compares.
 */
#include "devserver/totp.hpp"

#include <nettle/hmac.h>

#include "devserver/secrets.hpp"

namespace orvel::devserver {

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::int64_t kStep = 30;

std::string hotp(std::string_view key, std::uint64_t counter) {
  unsigned char msg[8];
  // The counter is hashed as eight bytes, highest first, whatever the machine's byte order.
  for (int i = 7; i >= 0; --i) {
    msg[i] = static_cast<unsigned char>(counter & 0xff);
    counter >>= 8;
  }
  hmac_sha1_ctx hmac;
  hmac_sha1_set_key(&hmac, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
  hmac_sha1_update(&hmac, sizeof msg, msg);
  unsigned char mac[SHA1_DIGEST_SIZE];
  hmac_sha1_digest(&hmac, sizeof mac, mac);
  // The last four bits pick where to read, 0 to 15, so the four bytes end at index 18 at most,
  // inside the 20-byte digest. The top bit is masked off to leave 31 bits.
  int offset = mac[sizeof mac - 1] & 0x0f;
  std::uint32_t bin = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                      (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                      (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  std::string code = std::to_string(bin % 1000000);
  // Leading zeros are put back: 1234 becomes "001234".
  return std::string(6 - code.size(), '0') + code;
}
}  // namespace

std::string base32_encode(std::string_view bytes) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 5) {
      out.push_back(kAlphabet[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  // Left-over bits are filled with zeros on the right: the byte 0xFF gives 31, then 111 padded to
  // 11100, so "74". No '=' is added.
  if (bits > 0) out.push_back(kAlphabet[(buffer << (5 - bits)) & 31]);
  return out;
}

// Takes lower case and skips spaces and '='; another character outside the alphabet gives none.
// Fewer than eight bits left at the end are dropped, so "74" reads back as the one byte 0xFF.
std::optional<std::string> base32_decode(std::string_view text) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=' || c == ' ') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    auto pos = kAlphabet.find(c);
    if (pos == std::string_view::npos) return std::nullopt;
    buffer = (buffer << 5) | static_cast<std::uint32_t>(pos);
    bits += 5;
    if (bits >= 8) {
      out.push_back(static_cast<char>((buffer >> (bits - 8)) & 0xff));
      bits -= 8;
    }
  }
  return out;
}

std::string totp_code(std::string_view secret_base32, std::int64_t unix_seconds) {
  auto key = base32_decode(secret_base32);
  if (!key) return {};
  return hotp(*key, static_cast<std::uint64_t>(unix_seconds / kStep));
}

std::optional<std::int64_t> totp_step(std::string_view secret_base32, std::string_view code,
                                      std::int64_t unix_seconds) {
  if (code.size() != 6) return std::nullopt;
  auto key = base32_decode(secret_base32);
  if (!key) return std::nullopt;
  std::int64_t step = unix_seconds / kStep;
  std::optional<std::int64_t> found;
  // Every candidate is compared, so the time taken says nothing of which matched.
  for (std::int64_t s = step - 1; s <= step + 1; ++s)
    if (s >= 0 && same_secret(hotp(*key, static_cast<std::uint64_t>(s)), code)) found = s;
  return found;
}

bool totp_accepts(std::string_view secret_base32, std::string_view code,
                  std::int64_t unix_seconds) {
  return totp_step(secret_base32, code, unix_seconds).has_value();
}

}  // namespace orvel::devserver
