/*
 * Encodes a text as a QR symbol and writes it out as one SVG string: a white square, then a single
 * black path with a small closed square for each dark module. Failures thrown along the way come
 * back as the error text.
 */
#include "app/commands/qr_svg.hpp"

#include <cstdint>
#include <exception>
#include <qrcodegen.hpp>
#include <vector>

namespace orvel::commands {

namespace {

constexpr int kQuiet = 4;
constexpr int kMinWidth = 200;

}  // namespace

std::expected<QrPicture, std::string> qr_svg(std::string_view text) {
  using qrcodegen::QrCode;
  using qrcodegen::QrSegment;
  std::vector<QrSegment> segments;
  try {
    // The encoder reads a C string; a text holding a NUL goes as bytes whole.
    if (text.find('\0') != std::string_view::npos) {
      segments.push_back(QrSegment::makeBytes(std::vector<std::uint8_t>(text.begin(), text.end())));
    } else {
      segments = QrSegment::makeSegments(std::string(text).c_str());
    }
    // Versions 1 to 40 are tried from the smallest, and -1 lets the encoder choose the mask. A
    // text too long for version 40 throws, which the catch below turns into the error.
    const QrCode code = QrCode::encodeSegments(segments, QrCode::Ecc::MEDIUM, 1, 40, -1, false);
    const int n = code.getSize();
    const int side = n + 2 * kQuiet;
    // Division rounded up: 21 modules give side 29 and u = 228 / 29 = 7, so 203 pixels; 177
    // modules give side 185, u = 2 and 370 pixels.
    const int u = std::max(1, (kMinWidth + side - 1) / side);
    const std::string px = std::to_string(side * u);
    const std::string step = std::to_string(u);
    QrPicture picture{n, side * u, {}};
    std::string& svg = picture.svg;
    svg.reserve(static_cast<std::size_t>(n) * n * 12 + 256);
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + px +
           "\" height=\"" + px + "\" viewBox=\"0 0 " + px + " " + px +
           "\" shape-rendering=\"crispEdges\">";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + px + "\" height=\"" + px + "\" fill=\"#fff\"/>";
    svg += "<path fill=\"#000\" d=\"";
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        if (!code.getModule(x, y)) continue;
        // With u = 7, the module at 0,0 starts after the quiet zone and becomes M28,28h7v7h-7z.
        svg += "M" + std::to_string((kQuiet + x) * u) + "," + std::to_string((kQuiet + y) * u) +
               "h" + step + "v" + step + "h-" + step + "z";
      }
    }
    svg += "\"/></svg>";
    return picture;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace orvel::commands
