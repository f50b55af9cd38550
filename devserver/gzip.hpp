#pragma once
// gzip framing over zlib, for replies the server compresses itself.
#include <expected>
#include <string>
#include <string_view>

namespace orvel::devserver {

// level 1 (fast) to 9 (small); -1 is zlib's default.
std::string gzip_compress(std::string_view bytes, int level = -1);

// Fails when the input is not one complete gzip stream.
std::expected<std::string, std::string> gzip_decompress(std::string_view bytes);

}  // namespace orvel::devserver
