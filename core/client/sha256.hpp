#pragma once
// SHA-256 over nettle, streaming or in one call: a small library that
// GnuTLS, which carries the program's HTTPS, rests on too, so hashing
// loads nothing more.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace orvel::client {

using Digest = std::array<std::uint8_t, 32>;

// Never throws: a failure (only out of memory, for the state) is kept and
// answered by finish().
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // Pads and compresses the last block(s); the digest of everything given,
  // or "SHA-256 indisponível" when any step failed.
  std::expected<Digest, std::string> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string to_hex(const Digest& digest);
// The digest of bytes in memory. It fails only when memory runs out, where
// the program cannot go on either: the process ends then, with no exception
// to cross a module's border.
std::string sha256_hex(std::string_view bytes);

// 64 lower-case hexadecimal characters: the only digest form that may enter
// a path or a URL.
bool is_sha256_hex(std::string_view text);

}  // namespace orvel::client
