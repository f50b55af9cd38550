/*
 * Decides whether downloaded bytes may pass as one given release. The key and the signature are
 * unwrapped from Base64, parsed and checked against the data, and the trusted comment is read only
 * once that check has succeeded. The first step that fails ends the call with its own error text.
 */
#include "app/update/release_signature.hpp"

#include "app/update/minisign.hpp"

namespace orvel::update {

std::expected<void, std::string> verify_release(std::string_view data, std::string_view public_key,
                                                std::string_view signature, const SemVer& release) {
  auto key_text = base64_decode(public_key);
  if (!key_text) return std::unexpected(std::string("chave pública em formato inválido"));
  auto key = read_public_key(*key_text);
  if (!key) return std::unexpected(key.error());
  auto sig_text = base64_decode(signature);
  if (!sig_text) return std::unexpected(std::string("assinatura em formato inválido"));
  auto sig = read_signature(*sig_text);
  if (!sig) return std::unexpected(sig.error());
  if (auto ok = verify(*key, *sig, data); !ok) return ok;

  // Only the trusted comment ties the signed bytes to a release: without a
  // version in it, any installer ever signed would pass for any release.
  std::string_view comment = sig->trusted_comment;
  bool named_version = false;
  while (true) {
    // Without a further tab, `tab` is npos and substr yields the whole rest, so the last field is
    // examined before the loop ends.
    auto tab = comment.find('\t');
    auto field = comment.substr(0, tab);
    if (field.starts_with("version:")) {
      auto named = parse_semver(field.substr(8));
      // The comparison includes build metadata: a signature naming 1.2.0+a is refused for release
      // 1.2.0+b.
      if (!named || compare(*named, release) != 0)
        return std::unexpected(std::string("a assinatura é de outra versão"));
      named_version = true;
    }
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  if (!named_version) return std::unexpected(std::string("a assinatura não diz de que versão é"));
  return {};
}

}  // namespace orvel::update
