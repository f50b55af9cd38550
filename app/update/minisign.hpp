#pragma once
// The minisign file formats and their check, over libsodium (Ed25519 and
// BLAKE2b-512). A public-key file is an untrusted comment line and the key
// line; a signature file is an untrusted comment line, the signature line, a
// "trusted comment: " line and the global signature line. Both signature
// algorithms are read: "Ed" signs the data itself, "ED" its BLAKE2b-512 hash.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::update {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Standard alphabet with padding; the whole text must be Base64, without
// blanks, line breaks or stray bits. None otherwise.
std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

std::expected<PublicKey, std::string> read_public_key(std::string_view file_text);
std::expected<Signature, std::string> read_signature(std::string_view file_text);

// The key ids must match, the signature must hold over `data` and the
// global signature over the signature and the trusted comment.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::string_view data);

}  // namespace orvel::update
