#pragma once
// Throw-away minisign key pairs and signatures made with libsodium, so the
// tests sign what they serve. Each part of a signature can be spoiled on its
// own to show that the check notices.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/update/minisign.hpp"

namespace orvel::update::testing {

struct Spoil {
  bool data = false;       // sign other bytes than the ones checked
  bool signature = false;  // a flipped bit in the signature
  bool comment = false;    // the trusted comment changed after signing
  bool global = false;     // a flipped bit in the global signature
  bool key_id = false;     // another key id in the signature
};

class KeyPair {
 public:
  KeyPair() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_.data(), secret_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  // The public-key file, then Base64 of it as the configuration holds it.
  std::string public_file() const {
    std::string raw = "Ed" + bytes(key_id_) + bytes(public_);
    return "untrusted comment: minisign public key\n" + base64_encode(raw) + "\n";
  }
  std::string public_base64() const { return base64_encode(public_file()); }

  std::string signature_file(std::string_view data, std::string_view trusted_comment,
                             bool prehashed = true, Spoil spoil = {}) const {
    std::string signed_data(data);
    if (spoil.data) signed_data += "x";
    std::string message = signed_data;
    if (prehashed) {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
      crypto_generichash(hash.data(), hash.size(),
                         reinterpret_cast<const unsigned char*>(signed_data.data()),
                         signed_data.size(), nullptr, 0);
      message = bytes(hash);
    }
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    sign(sig, message);
    std::array<unsigned char, crypto_sign_BYTES> global{};
    sign(global, bytes(sig) + std::string(trusted_comment));
    if (spoil.signature) sig[5] ^= 0x01;
    if (spoil.global) global[60] ^= 0x80;
    auto id = key_id_;
    if (spoil.key_id) id[0] ^= 0xFF;
    std::string line = std::string(prehashed ? "ED" : "Ed") + bytes(id) + bytes(sig);
    std::string comment(trusted_comment);
    if (spoil.comment) comment += "!";
    return "untrusted comment: signature from minisign secret key\n" + base64_encode(line) +
           "\ntrusted comment: " + comment + "\n" + base64_encode(bytes(global)) + "\n";
  }

  // As the manifest carries it.
  std::string signature_base64(std::string_view data, std::string_view trusted_comment,
                               bool prehashed = true, Spoil spoil = {}) const {
    return base64_encode(signature_file(data, trusted_comment, prehashed, spoil));
  }

 private:
  template <std::size_t N>
  static std::string bytes(const std::array<unsigned char, N>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), N);
  }
  template <std::size_t N>
  void sign(std::array<unsigned char, N>& out, std::string_view message) const {
    crypto_sign_detached(out.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_.data());
  }

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_{};
  std::array<unsigned char, 8> key_id_{};
};

}  // namespace orvel::update::testing
