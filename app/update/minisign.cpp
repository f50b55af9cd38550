/*
 * Reads minisign public keys and signatures and checks data against them. Both readers split the
 * file into lines, decode the Base64 ones to blocks of a fixed size and cut the fields out by
 * offset. verify takes the two parsed values and makes two Ed25519 checks, one over the data and
 * one over the signature with its comment. Failures come back as Portuguese text, not as
 * exceptions.
 */
#include "app/update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace orvel::update {
namespace {

// False only when libsodium cannot start (no source of randomness).
bool sodium_ready() {
  // The static runs sodium_init once, even with several threads calling. It returns 1 when the
  // library was already started, hence >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines are views into text, which must outlive them. CRLF is accepted: "a\r\nb\n\n" gives "a"
// and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // Blank lines after the last one carry nothing.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// One Base64 line that must decode to exactly `size` bytes.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> exact(std::string_view line) {
  auto bytes = base64_decode(line);
  // The exact size keeps the memcpy here and the fixed offsets in the readers within bounds.
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), bytes->data(), N);
  return out;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  // libsodium reads every byte from 0x80 up as '/', which would give one key
  // or signature many spellings: only the alphabet itself is taken.
  auto in_alphabet = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
  };
  if (!std::ranges::all_of(text, in_alphabet)) return std::nullopt;
  sodium_ready();
  // Four characters give at most three bytes; the extra 3 covers a last incomplete group. Eight
  // characters get room for 9 bytes and need at most 6.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // No end pointer: any byte that is not Base64 makes the call fail.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Cuts the spare room, so the size is the decoded length that exact compares.
  out.resize(length);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  sodium_ready();
  // The encoded length includes the closing NUL: three bytes need 4 characters plus 1. The resize
  // below drops it.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::expected<PublicKey, std::string> read_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:"))
    return std::unexpected(std::string("chave pública em formato inválido"));
  // 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the key.
  auto raw = exact<42>(lines[1]);
  if (!raw || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected(std::string("chave pública em formato inválido"));
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<Signature, std::string> read_signature(std::string_view file_text) {
  static constexpr std::string_view kTrusted = "trusted comment: ";
  auto bad = [] { return std::unexpected(std::string("assinatura em formato inválido")); };
  auto lines = lines_of(file_text);
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with(kTrusted))
    return bad();
  // 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature. The global signature
  // stands alone, without a header.
  auto raw = exact<74>(lines[1]);
  auto global = exact<64>(lines[3]);
  if (!raw || !global || (*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D')) return bad();
  Signature sig;
  // Decides whether verify hashes the data first.
  sig.prehashed = (*raw)[1] == 'D';
  std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
  // Kept byte for byte after the prefix, since the global signature covers this text; trimming it
  // would make verify fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  sig.global_signature = *global;
  return sig;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::string_view data) {
  if (!sodium_ready()) return std::unexpected(std::string("libsodium não pôde iniciar"));
  // Compared first to give a clearer message for the wrong key; the proof comes from the signature
  // checks below.
  if (key.key_id != signature.key_id)
    return std::unexpected(std::string("a assinatura foi feita por outra chave"));
  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t message_size = data.size();
  // Declared outside the branch because message may point into it when the signature is checked.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  if (signature.prehashed) {
    crypto_generichash(hash.data(), hash.size(), message, message_size, nullptr, 0);
    message = hash.data();
    message_size = hash.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, message_size,
                                  key.key.data()) != 0)
    return std::unexpected(std::string("a assinatura não confere com o arquivo"));
  // The signed text is the 64 raw signature bytes followed by the comment, which ties the comment
  // to this signature: a 10-byte comment makes 74 bytes.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()),
                     signature.signature.size());
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    return std::unexpected(std::string("o comentário confiável da assinatura não confere"));
  return {};
}

}  // namespace orvel::update
