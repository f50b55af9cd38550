/*
 * Feeds bytes to a nettle context held behind a pointer. A failed allocation leaves that pointer
 * null; update() then does nothing and finish() answers the error.
 */
#include "core/client/sha256.hpp"

#include <nettle/sha2.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace orvel::client {

struct Sha256::State {
  sha256_ctx ctx;
};

Sha256::Sha256() : state_(new (std::nothrow) State) {
  if (state_) sha256_init(&state_->ctx);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (state_)
    sha256_update(&state_->ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

std::expected<Digest, std::string> Sha256::finish() {
  Digest d{};
  if (!state_) return std::unexpected(std::string("SHA-256 indisponível"));
  sha256_digest(&state_->ctx, d.size(), d.data());
  return d;
}

std::string to_hex(const Digest& digest) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  // High half first: 0xAF gives "af", so 32 bytes fill exactly the 64 characters reserved.
  for (auto b : digest) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 0xF]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  auto digest = h.finish();
  if (!digest) {
    std::fputs("orvelbackup: SHA-256 indisponível\n", stderr);
    std::abort();
  }
  return to_hex(*digest);
}

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  // Every file of a version is checked on every run: no early exit, so the
  // loop runs without branches.
  unsigned ok = 1;
  for (char c : text) {
    const unsigned u = static_cast<unsigned char>(c);
    // Unsigned wrap-around tests both ends of a range in one comparison: '/' (47) less 48 wraps to
    // a huge number and fails, 'f' (102) less 97 is 5 and passes.
    ok &= static_cast<unsigned>(u - 48u < 10u) | static_cast<unsigned>(u - 97u < 6u);
  }
  return ok != 0;
}

}  // namespace orvel::client
