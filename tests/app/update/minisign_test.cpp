/*
 * Checks that verify_release accepts a download only when key, signature, signed comment and
 * release version all agree. KeyPair makes the signatures, and its Spoil flags break one part at a
 * time, so each row can expect the message of one particular check. Further tests cover CRLF
 * files, signatures from the real minisign tool, the strictness of the Base64 decoder and the
 * public key built into the program. Keys and signatures are passed to verify_release as Base64 of
 * the whole minisign file, while read_signature and read_public_key take the decoded text.
 */
#include "app/update/minisign.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/update/release_signature.hpp"
#include "app/update/update_settings.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_read.hpp"
#include "tests/app/update/signing.hpp"
#include "tests/fixtures/client_folder.hpp"

using namespace orvel::update;
using orvel::update::testing::KeyPair;
using orvel::update::testing::Spoil;

namespace {

const std::string kData = "#!/bin/sh\necho new version\n";

// Dereferences the result unchecked, so it is only for literals that parse_semver accepts.
SemVer v(const char* text) { return *parse_semver(text); }

}  // namespace

TEST(ReleaseSignature, OnlySoundSignaturesForThisReleasePass) {
  KeyPair key;
  // Has its own random key id, so its signatures are refused by the id as coming from another key.
  KeyPair other;
  // Fields of the trusted comment are parted by tabs; the version field is the one compared with
  // the release.
  const std::string kComment = "timestamp:1760000000\tfile:orvel.AppImage\tversion:0.2.0";
  std::string good = key.signature_base64(kData, kComment);
  // Some rows cut texts at counted places. The first 180 bytes of the signature file are the
  // 54-byte untrusted line, the 101-byte signature line and 25 bytes of the trusted comment line,
  // so the global signature is gone. The key file loses its newline and 4 of its 56 Base64
  // characters: what remains still decodes, but to 39 bytes instead of 42.
  struct Case {
    const char* name;
    // The bytes checked as the download. Spoil.data leaves them alone and changes what was signed
    // instead, so both sides of a mismatch are tried.
    std::string data;
    std::string public_key;
    std::string signature;
    // Which error is expected also fixes the order of the checks: a flipped signature bit breaks
    // the global signature as well, since that one covers the signature bytes, yet the mismatch
    // with the file is what gets told.
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"prehashed", kData, key.public_base64(), good, nullptr},
      {"legacy", kData, key.public_base64(), key.signature_base64(kData, kComment, false), nullptr},
      {"version alone", kData, key.public_base64(), key.signature_base64(kData, "version:0.2.0"),
       nullptr},
      {"version with a leading v", kData, key.public_base64(),
       key.signature_base64(kData, "version:vv0.2.0"), nullptr},
      // Any installer ever signed would pass for any release if a comment
      // could leave the version out (minisign's default comment has none).
      {"comment without a version", kData, key.public_base64(),
       key.signature_base64(kData, "timestamp:1760000000\tfile:orvel.AppImage"),
       "a assinatura não diz de que versão é"},
      {"empty comment", kData, key.public_base64(), key.signature_base64(kData, ""),
       "a assinatura não diz de que versão é"},
      {"an older release", kData, key.public_base64(), key.signature_base64(kData, "version:0.1.5"),
       "a assinatura é de outra versão"},
      {"two versions that disagree", kData, key.public_base64(),
       key.signature_base64(kData, "version:0.2.0\tversion:0.1.5"),
       "a assinatura é de outra versão"},
      {"a blank before the version", kData, key.public_base64(),
       key.signature_base64(kData, "version: 0.2.0"), "a assinatura é de outra versão"},
      {"another release", kData, key.public_base64(),
       key.signature_base64(kData, "timestamp:1\tversion:0.1.9"), "a assinatura é de outra versão"},
      {"build metadata differs", kData, key.public_base64(),
       key.signature_base64(kData, "version:0.2.0+1"), "a assinatura é de outra versão"},
      {"version that is no version", kData, key.public_base64(),
       key.signature_base64(kData, "version:latest"), "a assinatura é de outra versão"},
      {"other key id", kData, key.public_base64(),
       key.signature_base64(kData, kComment, true, Spoil{.key_id = true}),
       "a assinatura foi feita por outra chave"},
      {"signed by another key", kData, key.public_base64(), other.signature_base64(kData, kComment),
       "a assinatura foi feita por outra chave"},
      {"other data (prehashed)", kData, key.public_base64(),
       key.signature_base64(kData, kComment, true, Spoil{.data = true}),
       "a assinatura não confere com o arquivo"},
      {"other data (legacy)", kData, key.public_base64(),
       key.signature_base64(kData, kComment, false, Spoil{.data = true}),
       "a assinatura não confere com o arquivo"},
      {"download one byte off", kData + "\n", key.public_base64(), good,
       "a assinatura não confere com o arquivo"},
      {"flipped signature bit", kData, key.public_base64(),
       key.signature_base64(kData, kComment, true, Spoil{.signature = true}),
       "a assinatura não confere com o arquivo"},
      {"trusted comment changed", kData, key.public_base64(),
       key.signature_base64(kData, kComment, true, Spoil{.comment = true}),
       "o comentário confiável da assinatura não confere"},
      {"flipped global signature bit", kData, key.public_base64(),
       key.signature_base64(kData, kComment, true, Spoil{.global = true}),
       "o comentário confiável da assinatura não confere"},
      {"truncated signature", kData, key.public_base64(), good.substr(0, good.size() - 8),
       "assinatura em formato inválido"},
      {"signature file without its global line", kData, key.public_base64(),
       base64_encode(key.signature_file(kData, kComment).substr(0, 180)),
       "assinatura em formato inválido"},
      {"junk after the signature", kData, key.public_base64(), good + "*",
       "assinatura em formato inválido"},
      {"line break inside the signature", kData, key.public_base64(),
       good.substr(0, 20) + "\n" + good.substr(20), "assinatura em formato inválido"},
      {"empty signature", kData, key.public_base64(), "", "assinatura em formato inválido"},
      {"truncated key", kData, key.public_base64().substr(0, 100), good,
       "chave pública em formato inválido"},
      {"key line cut short", kData,
       base64_encode(key.public_file().substr(0, key.public_file().size() - 5) + "\n"), good,
       "chave pública em formato inválido"},
      {"junk in the key", kData, key.public_base64() + "==", good,
       "chave pública em formato inválido"},
  };
  for (const auto& c : cases) {
    auto result = verify_release(c.data, c.public_key, c.signature, v("0.2.0"));
    if (!c.error) {
      EXPECT_TRUE(result) << c.name << ": " << (result ? "" : result.error());
    } else {
      // Must stop the test on an unexpected success, since there would be no error() to read
      // below.
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
}

TEST(ReleaseSignature, ReadsCarriageReturnLineEnds) {
  KeyPair key;
  // Rewrites the line ends in the file text before it is encoded, so the Base64 around it stays on
  // one line: "a\nb" becomes "a\r\nb".
  auto crlf = [](std::string text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  auto sig = base64_encode(crlf(key.signature_file(kData, "version:0.2.0")));
  auto pub = base64_encode(crlf(key.public_file()));
  EXPECT_TRUE(verify_release(kData, pub, sig, v("0.2.0")));
}

// The real minisign tool signs, our check reads: both algorithms.
TEST(ReleaseSignature, AcceptsSignaturesMadeByMinisign) {
  orvel::fixtures::ScratchDir dir("minisign");
  auto at = [&](const char* name) { return (dir.dir() / name).string(); };
  ASSERT_TRUE(orvel::platform::write_file_atomic(at("app.AppImage"), kData));
  auto run = [](const std::string& command) {
    // With /dev/null as its input the tool cannot sit waiting for an answer. The paths go into the
    // command in single quotes, so they must not hold one themselves.
    return std::system((command + " </dev/null >/dev/null 2>&1").c_str());
  };
  // -W makes a secret key without a password, so the signing runs below need no prompt.
  ASSERT_EQ(run("minisign -G -W -p '" + at("key.pub") + "' -s '" + at("key.sec") + "'"), 0)
      << "the minisign tool must be installed (scripts/install-deps.sh)";
  auto pub = orvel::platform::read_file(at("key.pub"));
  ASSERT_TRUE(pub);
  // Without a flag the tool signs the hash of the file, with -l the file itself. The second round
  // writes over app.sig and keeps the same key.
  for (const char* mode : {"", "-l"}) {
    ASSERT_EQ(run(std::string("minisign -S ") + mode + " -s '" + at("key.sec") + "' -m '" +
                  at("app.AppImage") + "' -x '" + at("app.sig") + "' -t 'version:0.2.0'"),
              0);
    auto sig = orvel::platform::read_file(at("app.sig"));
    ASSERT_TRUE(sig);
    auto parsed = read_signature(*sig);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->prehashed, std::string(mode).empty());
    EXPECT_TRUE(verify_release(kData, base64_encode(*pub), base64_encode(*sig), v("0.2.0")))
        << mode;
    // One byte more, or the next patch version, must fail with the very signature that has just
    // passed; otherwise a check that accepts everything would go unnoticed.
    EXPECT_FALSE(verify_release(kData + "x", base64_encode(*pub), base64_encode(*sig), v("0.2.0")));
    EXPECT_FALSE(verify_release(kData, base64_encode(*pub), base64_encode(*sig), v("0.2.1")));
  }
}

// Four characters carry three bytes, or two when the last is '='. A blank is refused, and so is
// '-', which belongs to the URL variant of the alphabet.
TEST(Base64, OnlyTheStandardAlphabetDecodes) {
  EXPECT_EQ(base64_decode("QUJD"), "ABC");
  EXPECT_EQ(base64_decode("QUI="), "AB");
  // libsodium alone reads bytes of 0x80 and up as '/': the same key or
  // signature would have many spellings.
  for (std::string_view bad :
       {"QUJ\xa8", "QU\x80\x80", "\xc3\xa9\xc3\xa9", "QUJ\xff", "QU J", "QUJ-"})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}

// Catches a damaged built-in key when the tests run rather than at a user's first update. The 152
// characters are 38 whole groups of four, at most 114 bytes of key file.
TEST(ReleaseSignature, TheProgramsOwnKeyReads) {
  EXPECT_EQ(kUpdatePublicKey.size(), 152u);
  auto text = base64_decode(kUpdatePublicKey);
  ASSERT_TRUE(text);
  EXPECT_TRUE(read_public_key(*text));
}
