#pragma once
// The page's files as the build step embeds them: each Brotli-compressed,
// with its content type, plus the script hash sources of the page's content
// security policy.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvel::shell {

struct PageFile {
  std::string_view key;           // "/" + the path inside the page folder
  std::string_view content_type;  // by the file's kind
  std::span<const unsigned char> brotli;
  std::size_t size = 0;                             // bytes once decompressed
  std::span<const std::string_view> inline_hashes;  // one per inline script (HTML only)
};

struct PageTable {
  std::span<const PageFile> files;                  // in key order
  std::span<const std::string_view> script_hashes;  // one per script file, in key order

  const PageFile* find(std::string_view key) const;
};

// The file's bytes; none when the stored data does not decompress to its size.
std::optional<std::string> decompress(const PageFile& file);

// The tables linked into the program (the page folder and the icons folder).
const PageTable& embedded_pages();
const PageTable& embedded_icons();

}  // namespace orvel::shell
