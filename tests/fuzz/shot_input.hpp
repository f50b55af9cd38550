#pragma once
// How the fuzz harness reads one input. The first byte picks the form:
//   0  the rest is a whole file, checked under a valid screenshot name;
//   1  the rest is a file name (and a Creation Time text), checked against a
//      valid screenshot;
//   2  the rest is a list of chunks the harness assembles with correct CRCs,
//      so mutations reach the header, text and pixel rules past the CRC.
// A chunk of form 2: a flag byte (bit 0: deflate the data first, bit 1:
// flip the CRC), the four type bytes, a 16-bit big-endian length, the data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvel::fuzz {

enum Form : std::uint8_t { kWholeFile = 0, kName = 1, kChunks = 2 };

inline void append_chunk(std::string& out, std::uint8_t flags, std::string_view type,
                         std::string_view data) {
  out += static_cast<char>(flags);
  out += type.substr(0, 4);
  out += static_cast<char>(data.size() >> 8);
  out += static_cast<char>(data.size() & 0xff);
  out += data;
}

}  // namespace orvel::fuzz
