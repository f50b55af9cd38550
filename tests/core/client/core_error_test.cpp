/*
 * Checks the exact texts of the core errors, and the SHA-256 code against fixed digests, input fed
 * in pieces and malformed digest strings.
 */
#include "core/client/core_error.hpp"

#include <gtest/gtest.h>

#include "core/client/sha256.hpp"

using orvel::client::CoreError;

TEST(CoreError, Texts) {
  EXPECT_EQ(CoreError::client_running().text(), "o cliente do Orvel está aberto");
  EXPECT_EQ(CoreError::message("nada para aplicar").text(), "nada para aplicar");
  EXPECT_EQ(CoreError::mismatch("minimap/a.png").text(),
            "minimap/a.png: o conteúdo não confere com o backup");
  EXPECT_EQ(CoreError::outside_client("../x").text(), "../x: caminho fora da pasta do cliente");
  EXPECT_EQ(CoreError::json("conf/clientoptions.json", "eof").text(),
            "conf/clientoptions.json: JSON inválido: eof");
  // The byte 0xFF is never valid in UTF-8, so the text must carry the replacement character
  // U+FFFD, the bytes EF BF BD, in its place. The rest is the system's own message for the error
  // code.
  auto io = CoreError::io("/a/b\xff", std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(io.text(), "/a/b\xEF\xBF\xBD: No such file or directory");
}

TEST(Sha256, KnownDigestsAndStreaming) {
  using namespace orvel::client;
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("{}\n"), "ca3d163bab055381827226140568f3bef7eaac187cebd76878e0b63e9e442356");
  // 55, 56 and 64 bytes straddle the padding block boundary.
  for (std::size_t n : {55u, 56u, 63u, 64u, 65u, 1000u}) {
    std::string data(n, 'a');
    Sha256 h;
    h.update(data.substr(0, n / 3));
    h.update(data.substr(n / 3));
    EXPECT_EQ(to_hex(h.finish().value()), sha256_hex(data)) << n;
  }
  EXPECT_EQ(sha256_hex(std::string(56, 'a')),
            "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
  EXPECT_TRUE(is_sha256_hex(sha256_hex("x")));
  // Right in length but in upper case, which is refused.
  EXPECT_FALSE(is_sha256_hex(std::string(64, 'A')));
  EXPECT_FALSE(is_sha256_hex("../../x"));
  EXPECT_TRUE(is_sha256_hex(std::string(32, '9') + std::string(32, 'f')));
  // Every neighbour of the two ranges, anywhere in the text.
  for (char bad : {'/', ':', '`', 'g', 'F', '\0', '\xff'}) {
    for (std::size_t at : {0u, 31u, 63u}) {
      std::string text(64, '0');
      text[at] = bad;
      EXPECT_FALSE(is_sha256_hex(text)) << static_cast<int>(bad) << " at " << at;
    }
  }
}
