/*
 * Packs and unpacks whole buffers in memory with zlib's streaming calls. Compression writes
 * straight into a string sized beforehand from zlib's own bound and cut to length at the end.
 * Decompression does not know its final size, so it collects the output through a fixed buffer.
 * The stream state is local to each call.
 */
#include "devserver/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace orvel::devserver {

namespace {
constexpr int kGzipWindow = 15 + 16;  // zlib's way of asking for the gzip wrapper
constexpr std::size_t kChunk = 1 << 16;
}  // namespace

std::string gzip_compress(std::string_view bytes, int level) {
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  out.resize(deflateBound(&zs, static_cast<uLong>(bytes.size())) + 32);
  std::size_t fed = 0;
  int rc = Z_OK;
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // Fed in slices because avail_in is 32-bit.
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0 && fed < bytes.size()) {
      std::size_t n = std::min<std::size_t>(bytes.size() - fed, 1u << 30);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + fed));
      zs.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    if (zs.avail_out == 0) {
      std::size_t used = out.size();
      out.resize(used + kChunk);
      // The resize may have moved the string's memory, so the pointer is taken anew.
      zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
      zs.avail_out = static_cast<uInt>(kChunk);
    }
    // Z_FINISH waits until the last slice is used up. Empty input gets it at once and still yields
    // a complete gzip stream.
    rc = deflate(&zs, fed == bytes.size() && zs.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR) break;
  }
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::expected<std::string, std::string> gzip_decompress(std::string_view bytes) {
  z_stream zs{};
  if (inflateInit2(&zs, kGzipWindow) != Z_OK) return std::unexpected("zlib");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buf[kChunk];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      return std::unexpected("invalid gzip");
    }
    out.append(buf, sizeof buf - zs.avail_out);
    // With the input used up and room left in buf, inflate is waiting for bytes that will not
    // come.
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      return std::unexpected("truncated gzip");
    }
  }
  inflateEnd(&zs);
  return out;
}

}  // namespace orvel::devserver
