// libFuzzer entry for the screenshot check and the name parser. Besides the
// sanitizers' own findings it asserts what an accepted file must be.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/engine/shot_check.hpp"
#include "tests/fixtures/png_builder.hpp"
#include "tests/fuzz/shot_input.hpp"

using namespace orvel;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

const std::string& valid_shot() {
  static const std::string bytes = fixtures::client_shot().bytes();
  return bytes;
}

std::string assemble(std::string_view in) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  while (in.size() >= 7) {
    const auto flags = static_cast<std::uint8_t>(in[0]);
    const std::string_view type = in.substr(1, 4);
    std::size_t length = static_cast<std::uint8_t>(in[5]) << 8 | static_cast<std::uint8_t>(in[6]);
    in.remove_prefix(7);
    if (length > in.size()) length = in.size();
    std::string data(in.substr(0, length));
    in.remove_prefix(length);
    if (flags & 1) data = fixtures::zlib_bytes(data, 1);
    std::string chunk = fixtures::chunk_bytes(type, data);
    if (flags & 2) chunk.back() ^= 0x5a;
    png += chunk;
  }
  png += in;  // what is left stands after the last chunk
  return png;
}

void check(std::string_view name, std::string_view content) {
  auto verdict = engine::check_png_shot(name, content);
  if (!verdict) {
    // An accepted file has a client name, the signature and ends in IEND.
    require(engine::parse_shot_name(name).has_value());
    require(content.size() >= 8 + 12 && content.size() <= engine::kMaxShotBytes);
    require(content.substr(content.size() - 8, 4) == "IEND");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case fuzz::kWholeFile:
      check(fixtures::kShotName, in);
      break;
    case fuzz::kName: {
      auto time = engine::parse_shot_name(in);
      auto split = engine::shot_character_event(in);
      require(time.has_value() == split.has_value());
      if (split) {
        // The split gives back the name's own parts.
        require(in.substr(21, split->character.size()) == split->character);
        require(in.ends_with("_" + split->event + ".png"));
      }
      engine::parse_shot_time(in);
      check(in, valid_shot());
      break;
    }
    case fuzz::kChunks:
      check(fixtures::kShotName, assemble(in));
      break;
  }
  return 0;
}
