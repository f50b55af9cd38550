#pragma once
// SHA-256 over OpenSSL's EVP interface, streaming or in one call.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvel::client {

using Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // Pads and compresses the last block(s); the digest of everything given.
  Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string to_hex(const Digest& digest);
std::string sha256_hex(std::string_view bytes);

// 64 lower-case hexadecimal characters: the only digest form that may enter
// a path or a URL.
bool is_sha256_hex(std::string_view text);

}  // namespace orvel::client
