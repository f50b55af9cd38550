#include "core/api/gunzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace orvel::api {

std::expected<std::string, std::string> gunzip(std::string_view compressed, std::size_t cap) {
  z_stream z{};
  // 16 + MAX_WBITS: the gzip wrapper only, with its CRC and length checked.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
    return std::unexpected(std::string("inflateInit2 failed"));

  std::string out;
  const auto* next = reinterpret_cast<const Bytef*>(compressed.data());
  std::size_t left = compressed.size();
  char chunk[64 * 1024];
  int rc = Z_OK;
  while (out.size() < cap) {
    if (z.avail_in == 0 && left > 0) {
      auto take = static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX));
      z.next_in = const_cast<Bytef*>(next);
      z.avail_in = take;
      next += take;
      left -= take;
    }
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    std::size_t produced = sizeof chunk - z.avail_out;
    out.append(chunk, std::min(produced, cap - out.size()));
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0) {
      inflateEnd(&z);
      return std::unexpected(std::string("unexpected end of gzip stream"));
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string message = z.msg ? z.msg : ("inflate error " + std::to_string(rc));
      inflateEnd(&z);
      return std::unexpected(message);
    }
  }
  inflateEnd(&z);
  return out;
}

}  // namespace orvel::api
