#include "core/api/gunzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace orvel::api {

GzipStream::GzipStream() : z_(new z_stream{}) {
  // 16 + MAX_WBITS: the gzip wrapper only, with its CRC and length checked.
  ok_ = inflateInit2(static_cast<z_stream*>(z_), 16 + MAX_WBITS) == Z_OK;
}

GzipStream::~GzipStream() {
  auto* z = static_cast<z_stream*>(z_);
  if (ok_) inflateEnd(z);
  delete z;
}

std::expected<void, std::string> GzipStream::feed(
    std::string_view compressed, const std::function<bool(std::string_view)>& out) {
  if (!ok_) return std::unexpected(std::string("inflateInit2 failed"));
  auto& z = *static_cast<z_stream*>(z_);
  char chunk[64 * 1024];
  while (!stopped_ && !ended_) {
    if (z.avail_in == 0) {
      if (compressed.empty()) return {};
      auto take = static_cast<uInt>(std::min<std::size_t>(compressed.size(), UINT_MAX));
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
      z.avail_in = take;
      compressed.remove_prefix(take);
    }
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = sizeof chunk - z.avail_out;
    if (produced > 0 && !out(std::string_view(chunk, produced))) stopped_ = true;
    if (rc == Z_STREAM_END) ended_ = true;
    // Z_BUF_ERROR: no progress possible until more input comes.
    if (rc == Z_BUF_ERROR && z.avail_in == 0) continue;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      return std::unexpected(std::string(z.msg ? z.msg : "inflate error " + std::to_string(rc)));
  }
  // The bytes that came after the end, or after the caller stopped, are not ours to judge.
  z.avail_in = 0;
  return {};
}

}  // namespace orvel::api
