#pragma once
// A text drawn as a QR code in SVG: error correction M exactly (never raised
// by the encoder), the smallest version that holds it, a 4-module quiet zone
// and modules of ceil(200 / (n + 8)) pixels, so the picture is at least 200
// pixels wide. The document holds numbers only: nothing of the text itself
// ever reaches the markup.
#include <expected>
#include <string>
#include <string_view>

namespace orvel::commands {

struct QrPicture {
  int modules = 0;  // per side
  int size = 0;     // pixels per side, quiet zone included
  std::string svg;
};

// The encoder's own text when the text does not fit version 40.
std::expected<QrPicture, std::string> qr_svg(std::string_view text);

}  // namespace orvel::commands
