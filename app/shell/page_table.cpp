/*
 * Finds embedded page files by exact key and unpacks them whole into memory.
 */
#include "app/shell/page_table.hpp"

#include <brotli/decode.h>

namespace orvel::shell {

const PageFile* PageTable::find(std::string_view key) const {
  for (const auto& f : files)
    if (f.key == key) return &f;
  return nullptr;
}

std::optional<std::string> decompress(const PageFile& file) {
  std::string out(file.size, '\0');
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &size,
                                              reinterpret_cast<uint8_t*>(out.data()));
  // The decoder has replaced the buffer's capacity in size with the bytes written, so a shorter
  // result is refused too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.size) return std::nullopt;
  return out;
}

}  // namespace orvel::shell
