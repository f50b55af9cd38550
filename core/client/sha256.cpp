#include "core/client/sha256.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace orvel::client {

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  bool ok = false;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(new (std::nothrow) State) {
  if (!state_) return;
  state_->ctx = EVP_MD_CTX_new();
  state_->ok = state_->ctx && EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (state_ && state_->ok)
    state_->ok = EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) == 1;
}

std::expected<Digest, std::string> Sha256::finish() {
  Digest d{};
  unsigned int len = 0;
  if (!state_ || !state_->ok || EVP_DigestFinal_ex(state_->ctx, d.data(), &len) != 1 ||
      len != d.size())
    return std::unexpected(std::string("SHA-256 indisponível"));
  return d;
}

std::string to_hex(const Digest& digest) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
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
    ok &= static_cast<unsigned>(u - 48u < 10u) | static_cast<unsigned>(u - 97u < 6u);
  }
  return ok != 0;
}

}  // namespace orvel::client
