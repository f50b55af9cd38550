#include "core/engine/shot_check.hpp"

// next_in as a pointer to const: the content is only read.
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "core/changes/decimal.hpp"

namespace orvel::engine {

namespace {

constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::string_view kSoftware = "Orvel Client";
constexpr std::size_t kInflateBuffer = 65'536;

struct ChunkRule {
  std::string_view type;
  std::uint32_t max_length;
};

// Every chunk type a client screenshot may hold, with its largest data length.
constexpr std::array<ChunkRule, 9> kChunkTable{{
    {"IHDR", 13},
    {"IDAT", 67'108'864},
    {"IEND", 0},
    {"cHRM", 32},
    {"gAMA", 4},
    {"iCCP", 1'048'576},
    {"pHYs", 9},
    {"sRGB", 1},
    {"tEXt", 1'024},
}};

struct Chunk {
  std::string_view type;
  std::string_view data;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Digits only (no sign), then the shared decimal reader.
std::optional<std::int64_t> number(std::string_view s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), is_digit)) return std::nullopt;
  return changes::parse_decimal_i64(s);
}

std::uint32_t be32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

const ChunkRule* chunk_rule(std::string_view type) {
  for (const auto& rule : kChunkTable)
    if (rule.type == type) return &rule;
  return nullptr;
}

std::uint32_t chunk_crc(std::string_view type_and_data) {
  // IDAT is at most 64 MiB, so one call's length always fits zlib's uInt.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(type_and_data.data()),
              static_cast<uInt>(type_and_data.size()));
  return static_cast<std::uint32_t>(crc);
}

// The character and event stretch of a name that passed the fixed-position
// rules: the stem from byte 21, split at its last '_'.
struct NameParts {
  std::string_view stem;
  std::string_view character;
  std::string_view event;
};

std::optional<NameParts> split_name(std::string_view name) {
  constexpr std::string_view kExt = ".png";
  if (name.size() < kExt.size() || name.substr(name.size() - kExt.size()) != kExt)
    return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - kExt.size());
  if (std::any_of(stem.begin(), stem.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 128; }))
    return std::nullopt;
  if (stem.size() <= 21 || stem[10] != '_' || stem[20] != '_') return std::nullopt;
  std::string_view tail = stem.substr(21);
  std::size_t split = tail.rfind('_');
  if (split == std::string_view::npos) return std::nullopt;
  return NameParts{stem, tail.substr(0, split), tail.substr(split + 1)};
}

}  // namespace

std::optional<std::int64_t> civil_to_unix(std::int64_t year, std::int64_t month, std::int64_t day,
                                          std::int64_t hour, std::int64_t minute,
                                          std::int64_t second) {
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60)
    return std::nullopt;
  // Far beyond any screenshot's year, and keeps the arithmetic below in range.
  if (year < -1'000'000'000 || year > 1'000'000'000) return std::nullopt;
  // Days from 1970-01-01: years counted from March, eras of 400 years.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146'097 + doe - 719'468;
  return days * 86'400 + hour * 3'600 + minute * 60 + second;
}

std::optional<std::int64_t> parse_shot_name(std::string_view name) {
  auto parts = split_name(name);
  if (!parts) return std::nullopt;
  const auto& [stem, character, event] = *parts;
  if (character.empty() || character.size() > 40 || !is_letter(character[0])) return std::nullopt;
  if (!std::all_of(character.begin(), character.end(), [](char c) {
        return is_letter(c) || c == ' ' || c == '\'' || c == '.' || c == '-';
      }))
    return std::nullopt;
  if (event.size() < 2 || event.size() > 40 || !std::all_of(event.begin(), event.end(), is_letter))
    return std::nullopt;
  // year-month-day: '-' exactly at bytes 4 and 7.
  std::string_view date = stem.substr(0, 10);
  if (date[4] != '-' || date[7] != '-' || std::count(date.begin(), date.end(), '-') != 2)
    return std::nullopt;
  std::string_view time = stem.substr(11, 9);
  if (!number(time)) return std::nullopt;
  auto year = number(date.substr(0, 4));
  auto month = number(date.substr(5, 2));
  auto day = number(date.substr(8, 2));
  auto hour = number(time.substr(0, 2));
  auto minute = number(time.substr(2, 2));
  auto second = number(time.substr(4, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  return civil_to_unix(*year, *month, *day, *hour, *minute, *second);
}

std::optional<ShotCharacterEvent> shot_character_event(std::string_view name) {
  if (!parse_shot_name(name)) return std::nullopt;
  auto parts = split_name(name);
  return ShotCharacterEvent{std::string(parts->character), std::string(parts->event)};
}

std::optional<std::int64_t> parse_shot_time(std::string_view text) {
  if (text.size() != 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  auto year = number(text.substr(0, 4));
  auto month = number(text.substr(5, 2));
  auto day = number(text.substr(8, 2));
  auto hour = number(text.substr(11, 2));
  auto minute = number(text.substr(14, 2));
  auto second = number(text.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  return civil_to_unix(*year, *month, *day, *hour, *minute, *second);
}

std::optional<ShotReject> check_png_pixels(std::span<const std::string_view> idat,
                                           std::uint64_t row_length, std::uint64_t rows) {
  constexpr auto kPixels = ShotReject::Pixels;
  if (row_length == 0) return kPixels;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return kPixels;
  // Ends the inflater on every way out.
  std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&z, inflateEnd);
  auto buffer = std::make_unique<unsigned char[]>(kInflateBuffer);
  const std::uint64_t expected = row_length * rows;
  std::uint64_t produced = 0;
  bool ended = false;

  // One inflate call into the start of the buffer, with every check on what
  // it wrote. False: refused.
  auto step = [&](int flush) {
    z.next_out = buffer.get();
    z.avail_out = kInflateBuffer;
    const uInt in_before = z.avail_in;
    const int rc = inflate(&z, flush);
    const std::uint64_t out = kInflateBuffer - z.avail_out;
    if (rc == Z_STREAM_END) {
      ended = true;
    } else if (rc != Z_OK) {
      // Z_BUF_ERROR is a call that could make no progress; the rest are
      // corrupt data, a preset dictionary (PNG has none) or no memory.
      return false;
    }
    // Never more than the announced rows: a stream that inflates to far more
    // (a zlib bomb) stops here, at the first buffer past them.
    if (out > expected - produced) return false;
    // Filter-type bytes sit at every multiple of the row length.
    std::uint64_t next = (produced + row_length - 1) / row_length * row_length;
    for (; next < produced + out; next += row_length)
      if (buffer[next - produced] > 4) return false;
    produced += out;
    if (!ended && out == 0 && z.avail_in == in_before) return false;
    return true;
  };

  for (std::string_view data : idat) {
    z.next_in = reinterpret_cast<const Bytef*>(data.data());
    // One IDAT is at most 64 MiB, within zlib's uInt.
    z.avail_in = static_cast<uInt>(data.size());
    while (z.avail_in > 0) {
      if (ended) return kPixels;  // nothing may follow the zlib stream
      if (!step(Z_NO_FLUSH)) return kPixels;
    }
  }
  z.next_in = nullptr;
  z.avail_in = 0;
  while (!ended)
    if (!step(Z_FINISH)) return kPixels;
  if (produced != expected) return kPixels;
  return std::nullopt;
}

std::optional<ShotReject> check_png_shot(std::string_view name, std::string_view content) {
  // 1-3: the cheap checks first.
  auto shot_time = parse_shot_name(name);
  if (!shot_time) return ShotReject::Name;
  if (content.size() > kMaxShotBytes) return ShotReject::Size;
  if (content.size() < kSignature.size() || content.substr(0, kSignature.size()) != kSignature)
    return ShotReject::Signature;

  // 4: the chunk walk. Every length is held to the table before it is used,
  // and offsets are compared as remaining bytes, so no sum can wrap.
  std::vector<Chunk> chunks;
  std::size_t offset = kSignature.size();
  for (;;) {
    const std::size_t left = content.size() - offset;
    if (left < 12) return ShotReject::Chunk;
    const std::uint32_t length = be32(content, offset);
    const std::string_view type = content.substr(offset + 4, 4);
    const ChunkRule* rule = chunk_rule(type);
    if (!rule || length > rule->max_length) return ShotReject::Chunk;
    if (length > left - 12) return ShotReject::Chunk;
    const std::string_view type_and_data = content.substr(offset + 4, 4 + length);
    if (chunk_crc(type_and_data) != be32(content, offset + 8 + length)) return ShotReject::Crc;
    chunks.push_back({type, type_and_data.substr(4)});
    offset += 12 + static_cast<std::size_t>(length);
    if (type == "IEND") break;
  }
  if (offset != content.size()) return ShotReject::Trailing;

  // 5: chunk order.
  std::size_t first_idat = chunks.size(), last_idat = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].type != "IDAT") continue;
    if (first_idat == chunks.size()) first_idat = i;
    last_idat = i;
  }
  if (first_idat == chunks.size() || chunks[0].type != "IHDR") return ShotReject::Chunk;
  if (std::count_if(chunks.begin(), chunks.end(),
                    [](const Chunk& c) { return c.type == "IHDR"; }) != 1)
    return ShotReject::Chunk;
  for (std::size_t i = first_idat; i <= last_idat; ++i)
    if (chunks[i].type != "IDAT") return ShotReject::Chunk;
  for (std::size_t i = first_idat; i < chunks.size(); ++i)
    if (chunks[i].type == "sRGB" || chunks[i].type == "iCCP") return ShotReject::Chunk;

  // 6: the header. The table only bounds IHDR from above; a shorter one
  // cannot hold a client screenshot's header.
  const std::string_view ihdr = chunks[0].data;
  if (ihdr.size() != 13) return ShotReject::Header;
  const std::uint32_t width = be32(ihdr, 0);
  const std::uint32_t height = be32(ihdr, 4);
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(ihdr[i]); };
  const unsigned colour = byte(9);
  if (colour != 2 && colour != 6) return ShotReject::Header;
  if (width < 32 || width > 32'768 || height < 32 || height > 32'768) return ShotReject::Header;
  if (std::uint64_t{width} * height > 100'000'000) return ShotReject::Header;
  if (byte(8) != 8 || byte(10) != 0 || byte(11) != 0 || byte(12) != 0) return ShotReject::Header;

  // 7: text chunks; each keyword known and given once.
  std::optional<std::string_view> software, creation;
  for (const Chunk& c : chunks) {
    if (c.type != "tEXt") continue;
    const std::size_t zero = c.data.find('\0');
    if (c.data.empty() || zero == std::string_view::npos) return ShotReject::Chunk;
    const std::string_view keyword = c.data.substr(0, zero);
    // Latin-1 text: one byte per character, so comparing bytes with the
    // ASCII texts below compares characters.
    const std::string_view text = c.data.substr(zero + 1);
    std::optional<std::string_view>* slot = keyword == "Software"        ? &software
                                            : keyword == "Creation Time" ? &creation
                                                                         : nullptr;
    if (!slot || *slot) return ShotReject::Chunk;
    *slot = text;
  }

  // 8-9: the client made it, at the name's time.
  if (!software || *software != kSoftware) return ShotReject::Software;
  if (!creation) return ShotReject::Time;
  auto created = parse_shot_time(*creation);
  if (!created) return ShotReject::Time;
  const std::int64_t gap = *created - *shot_time;
  if (gap > 2 || gap < -2) return ShotReject::Time;

  // 10: the image data.
  std::vector<std::string_view> idat;
  idat.reserve(last_idat - first_idat + 1);
  for (std::size_t i = first_idat; i <= last_idat; ++i) idat.push_back(chunks[i].data);
  const std::uint64_t bytes_per_pixel = colour == 2 ? 3 : 4;
  return check_png_pixels(idat, bytes_per_pixel * width + 1, height);
}

}  // namespace orvel::engine
