/*
 * Pins the rules that decide whether a file is an unaltered client screenshot: its name, PNG
 * structure, header, text chunks, creation time and pixel data. Most checks start from a valid
 * generated shot, change one thing, and compare the reason word of check_png_shot with the
 * expected one. Edits happen at two levels: to the chunk list before ShotPng::bytes() assembles
 * the file, or to the finished bytes when lengths, checksums or trailing data are the subject.
 * Separate tests cover name and time parsing, and compressed data that inflates far beyond the
 * announced image.
 */
#include "core/engine/shot_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/png_builder.hpp"

using namespace orvel;
using engine::ShotReject;
using fixtures::kShotName;
using fixtures::PngChunk;
using fixtures::ShotPng;

namespace {

// An empty verdict means the shot passed. Turning it into a word lets one string comparison cover
// both outcomes and makes failures readable.
std::string word(std::optional<ShotReject> verdict) {
  return verdict ? std::string(engine::reject_word(*verdict)) : "accepted";
}

// Overwrites four bytes in PNG's big-endian order, so 1000 becomes 00 00 03 e8. The string must
// already hold at + 4 bytes. Used on length fields, which a chunk's CRC does not cover.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v >> 24);
  s[at + 1] = static_cast<char>(v >> 16);
  s[at + 2] = static_cast<char>(v >> 8);
  s[at + 3] = static_cast<char>(v);
}

// Byte offset of chunk `index` in ShotPng::bytes().
std::size_t chunk_offset(const ShotPng& png, std::size_t index) {
  // The signature takes 8 bytes, and each chunk adds 12 to its data: length, type and CRC of 4
  // bytes each. With a 13-byte IHDR, chunk 1 starts at 8 + 12 + 13 = 33.
  std::size_t at = 8;
  for (std::size_t i = 0; i < index; ++i) at += 12 + png.chunks[i].data.size();
  return at;
}

// Puts the chunk before position `at` and shifts later ones up, so an index found earlier may be
// stale afterwards.
void insert(ShotPng& png, std::size_t at, std::string type, std::string data) {
  png.chunks.insert(png.chunks.begin() + static_cast<std::ptrdiff_t>(at),
                    PngChunk{std::move(type), std::move(data)});
}

std::size_t idat(const ShotPng& png) { return png.find("IDAT"); }
std::size_t iend(const ShotPng& png) { return png.find("IEND"); }
// The zero byte belongs to the match, so a longer keyword with the same beginning is not taken for
// it. Without a match the result is the chunk count, which is no valid index; callers use it
// directly and rely on the text being there.
std::size_t text_index(const ShotPng& png, std::string_view keyword) {
  for (std::size_t i = 0; i < png.chunks.size(); ++i)
    if (png.chunks[i].type == "tEXt" && png.chunks[i].data.starts_with(std::string(keyword) + '\0'))
      return i;
  return png.chunks.size();
}

// The image data of the default shot for `rows` rows, as one IDAT.
void set_rows(ShotPng& png, std::uint32_t rows, std::string extra = "") {
  // A row is one filter byte plus 64 pixels of 3 bytes, 193 bytes in all, so 40 rows inflate to
  // 7,720. The header stays as it was, which lets a different row count or `extra` contradict it.
  // The extra bytes are compressed with the rows, not appended after the stream.
  png.chunks[idat(png)].data = fixtures::zlib_bytes(fixtures::shot_rows(64, rows, 3) + extra);
}

// Changes the chunks of a valid shot, then (when set) the assembled bytes.
struct Case {
  // Either edit may be nullptr, which makes an empty std::function that the loop skips. Chunk
  // edits are checksummed during assembly, so they can reach the header or pixel rules; byte edits
  // keep the old CRCs.
  Case(const char* what, std::string expect, std::function<void(ShotPng&)> chunks,
       std::function<void(std::string&)> bytes = nullptr)
      : what(what), expect(std::move(expect)), chunks(std::move(chunks)), bytes(std::move(bytes)) {}
  const char* what;
  std::string expect;
  std::function<void(ShotPng&)> chunks;
  std::function<void(std::string&)> bytes;
};

}  // namespace

TEST(ShotName, ReadsTheClientsNaming) {
  // The name's 14:30:15.123 gives whole seconds; the last three digits do not change the instant.
  EXPECT_EQ(engine::parse_shot_name(kShotName), fixtures::kShotUnix);
  auto split = engine::shot_character_event(kShotName);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->character, "Knight Alpha");
  EXPECT_EQ(split->event, "Kill");

  // Blanks, apostrophes, dashes and dots may all occur in a character name. Underscores cannot, as
  // they separate the fields.
  auto odd = engine::shot_character_event("2024-03-05_143015123_Sir O'Neil-Jr. Max_LevelUp.png");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->character, "Sir O'Neil-Jr. Max");
  EXPECT_EQ(odd->event, "LevelUp");
  // The day is not held to its month, nor the second to 59.
  EXPECT_EQ(engine::parse_shot_name("2024-02-31_000000000_Knight_Kill.png"), 1'709'337'600);
  // Second 60 simply counts on: 14:30:15 plus 45 s is 14:31:00.
  EXPECT_EQ(engine::civil_to_unix(2024, 3, 5, 14, 30, 60), fixtures::kShotUnix + 45);
  // One second before the epoch must give -1, so day counting has to work for negative results
  // too.
  EXPECT_EQ(engine::civil_to_unix(1969, 12, 31, 23, 59, 59), -1);
  // 2000 is divisible by 400 and therefore a leap year, despite being a century year.
  EXPECT_EQ(engine::civil_to_unix(2000, 2, 29, 0, 0, 0), 951'782'400);
  // The shortest name: one character byte, a two-letter event.
  EXPECT_TRUE(engine::parse_shot_name("2024-03-05_143015123_K_Ki.png"));
}

// Each name breaks the pattern in a single place or at a length limit: 41 letters are too many for
// a character or an event, and one letter is too few for an event. The variants with a sign or a
// moved digit keep the overall length, so they catch a parser that checks only length or accepts
// "+024" as a number.
TEST(ShotName, RefusesEveryOtherName) {
  for (const std::string& name : std::vector<std::string>{
           "2024-03-05_143015123_Knight Alpha_Kill.PNG",
           "2024-03-05_143015123_Knight2_Kill.png",
           "2024-03-05_143015123_Knight_K.png",
           "2024-03-05_143015123_Kn\xc3\xafght_Kill.png",
           "2024-03-05_143015123_Sir_Max_Kill.png",
           "2024-03-05_243015123_Knight_Kill.png",
           "2024-03-05_146015123_Knight_Kill.png",
           "2024-13-05_143015123_Knight_Kill.png",
           "2024-03-00_143015123_Knight_Kill.png",
           "2024-03-05_14301512x_Knight_Kill.png",
           "2024-3-055_143015123_Knight_Kill.png",
           "2024-03--5_143015123_Knight_Kill.png",
           "+024-03-05_143015123_Knight_Kill.png",
           "2024-03-05-143015123_Knight_Kill.png",
           "2024-03-05_143015123-Knight_Kill.png",
           "2024-03-05_143015123__Kill.png",
           "2024-03-05_143015123_Knight_.png",
           "2024-03-05_143015123_KnightKill.png",
           "2024-03-05_143015123_ Knight_Kill.png",
           "2024-03-05_143015123_Knight_Ki1l.png",
           "2024-03-05_143015123_" + std::string(41, 'K') + "_Kill.png",
           "2024-03-05_143015123_Knight_" + std::string(41, 'K') + ".png",
           "2024-03-05_143015123_K_K.png",
           ".png",
           "",
       }) {
    EXPECT_FALSE(engine::parse_shot_name(name)) << name;
    EXPECT_FALSE(engine::shot_character_event(name)) << name;
    // The image bytes are valid, so the name alone can be the reason. All three entry points have
    // to agree on what a client name is.
    EXPECT_EQ(word(engine::check_png_shot(name, fixtures::client_shot().bytes())), "name") << name;
  }
}

TEST(ShotCheck, AcceptsClientScreenshots) {
  EXPECT_EQ(word(engine::check_png_shot(kShotName, fixtures::client_shot().bytes())), "accepted");
  fixtures::ShotOptions rgba;
  // PNG colour type 6 is RGBA, so a row here is 1 + 33 × 4 = 133 bytes instead of the three-byte
  // layout of the default shot. Height 32 is the smallest accepted, as the corpus refuses 31.
  rgba.colour = 6;
  rgba.width = 33;
  rgba.height = 32;
  rgba.idat_parts = 5;
  EXPECT_EQ(word(engine::check_png_shot(kShotName, fixtures::client_shot(rgba).bytes())),
            "accepted");
  // Rows wider than the inflate buffer, so row starts fall across calls.
  fixtures::ShotOptions wide;
  // At three bytes a pixel one row is 90,001 bytes. The 960,000 pixels stay well inside the header
  // limits.
  wide.width = 30'000;
  wide.height = 32;
  wide.idat_parts = 7;
  EXPECT_EQ(word(engine::check_png_shot(kShotName, fixtures::client_shot(wide).bytes())),
            "accepted");
}

// One mutation of a valid client screenshot per rule, each answering its
// reason word.
TEST(ShotCheck, MutationCorpus) {
  const ShotPng base = fixtures::client_shot();
  // A chunk begins with its length field, so this offset is where put32 replaces the IDAT length.
  // It holds for every case because each starts from an equal default shot and these cases edit no
  // chunks first.
  const std::size_t idat_at = chunk_offset(base, idat(base));
  // Many cases come in pairs around a limit. 10,000 x 10,000 is exactly 100,000,000 pixels and
  // passes the header, failing later because the data is too short; 10,001 x 10,000 is refused at
  // once. Where a file breaks several rules, the expected word also fixes which check answers
  // first: an oversized length is "chunk", not "crc".
  std::vector<Case> cases = {
      {"size", "size", nullptr, [](std::string& b) { b.resize(engine::kMaxShotBytes + 1, '\0'); }},
      {"signature cut to 7 bytes", "signature", nullptr, [](std::string& b) { b.resize(7); }},
      {"signature byte", "signature", nullptr, [](std::string& b) { b[1] = 'Q'; }},
      {"unknown chunk tIME", "chunk", [](ShotPng& p) { insert(p, 1, "tIME", std::string(7, 1)); }},
      {"iTXt", "chunk",
       [](ShotPng& p) { insert(p, 1, "iTXt", fixtures::text_data("Software", "x")); }},
      {"zTXt", "chunk",
       [](ShotPng& p) { insert(p, 1, "zTXt", fixtures::text_data("Comment", "x")); }},
      {"PLTE", "chunk", [](ShotPng& p) { insert(p, 1, "PLTE", std::string(3, 0)); }},
      {"lower-case type", "chunk", [](ShotPng& p) { p.chunks[1].type = "srgb"; }},
      {"chunk longer than its table limit", "chunk",
       [](ShotPng& p) { p.chunks[p.find("gAMA")].data += "x"; }},
      {"IEND with data", "chunk", [](ShotPng& p) { p.chunks[iend(p)].data = "x"; }},
      {"sRGB after the image data", "chunk",
       [](ShotPng& p) { insert(p, iend(p), "sRGB", std::string(1, 0)); }},
      {"iCCP after the image data", "chunk",
       [](ShotPng& p) { insert(p, iend(p), "iCCP", std::string("icc\0\0x", 6)); }},
      {"gAMA after the image data is allowed", "accepted",
       [](ShotPng& p) { insert(p, iend(p), "gAMA", std::string(4, 1)); }},
      {"tEXt after the image data is allowed", "accepted",
       [](ShotPng& p) {
         auto t = text_index(p, "Software");
         // Copied before the erase, which destroys the original. The position of IEND is looked up
         // afterwards, because removing a chunk moved it.
         auto c = p.chunks[t];
         p.chunks.erase(p.chunks.begin() + static_cast<std::ptrdiff_t>(t));
         insert(p, iend(p), c.type, c.data);
       }},
      {"tEXt inside the IDAT run", "chunk",
       [](ShotPng& p) {
         auto t = text_index(p, "Software");
         auto c = p.chunks[t];
         p.chunks.erase(p.chunks.begin() + static_cast<std::ptrdiff_t>(t));
         auto& d = p.chunks[idat(p)].data;
         // The second half is saved before the resize cuts it off. Joined again, both halves are
         // still the complete zlib stream, so only the chunk order is wrong.
         std::string tail = d.substr(d.size() / 2);
         d.resize(d.size() / 2);
         // `d` refers into the chunk vector and may dangle once this insert reallocates, so it is
         // not used from here on.
         insert(p, idat(p) + 1, "IDAT", tail);
         // Inserting at the same position pushes the tail back, giving IDAT, tEXt, IDAT.
         insert(p, idat(p) + 1, c.type, c.data);
       }},
      {"IHDR not first", "chunk", [](ShotPng& p) { std::swap(p.chunks[0], p.chunks[1]); }},
      {"two IHDR", "chunk", [](ShotPng& p) { insert(p, 1, "IHDR", p.chunks[0].data); }},
      {"no IDAT", "chunk", [](ShotPng& p) { p.chunks.erase(p.chunks.begin() + idat(p)); }},
      {"no IEND", "chunk", [](ShotPng& p) { p.chunks.pop_back(); }},
      {"tEXt without a zero byte", "chunk", [](ShotPng& p) { insert(p, 1, "tEXt", "Comment"); }},
      {"empty tEXt", "chunk", [](ShotPng& p) { insert(p, 1, "tEXt", ""); }},
      {"tEXt Comment", "chunk",
       [](ShotPng& p) { insert(p, 1, "tEXt", fixtures::text_data("Comment", "hi")); }},
      {"two Software texts, equal", "chunk",
       [](ShotPng& p) { insert(p, 1, "tEXt", fixtures::text_data("Software", "Orvel Client")); }},
      {"CRC flip in IDAT", "crc", nullptr, [](std::string& b) { b[b.size() - 12 - 1] ^= 1; }},
      {"CRC flip in IHDR data", "crc", nullptr, [](std::string& b) { b[8 + 8 + 2] ^= 0x40; }},
      {"width 31", "header", [](ShotPng& p) { p.chunks[0].data = fixtures::ihdr_data(31, 40); }},
      {"width 32,769", "header",
       [](ShotPng& p) { p.chunks[0].data = fixtures::ihdr_data(32'769, 40); }},
      {"height 31", "header", [](ShotPng& p) { p.chunks[0].data = fixtures::ihdr_data(64, 31); }},
      {"10,001 x 10,000", "header",
       [](ShotPng& p) { p.chunks[0].data = fixtures::ihdr_data(10'001, 10'000); }},
      {"10,000 x 10,000 passes the header", "pixels",
       [](ShotPng& p) { p.chunks[0].data = fixtures::ihdr_data(10'000, 10'000); }},
      {"width changed", "pixels",
       [](ShotPng& p) { p.chunks[0].data = fixtures::ihdr_data(65, 40); }},
      {"bit depth 16", "header",
       [](ShotPng& p) { p.chunks[0].data = fixtures::ihdr_data(64, 40, 16); }},
      {"palette colour", "header",
       [](ShotPng& p) { p.chunks[0].data = fixtures::ihdr_data(64, 40, 8, 3); }},
      {"compression 1", "header",
       [](ShotPng& p) { p.chunks[0].data = fixtures::ihdr_data(64, 40, 8, 2, 1); }},
      {"filter 1", "header",
       [](ShotPng& p) { p.chunks[0].data = fixtures::ihdr_data(64, 40, 8, 2, 0, 1); }},
      {"interlaced", "header",
       [](ShotPng& p) { p.chunks[0].data = fixtures::ihdr_data(64, 40, 8, 2, 0, 0, 1); }},
      {"IHDR of 12 bytes", "header", [](ShotPng& p) { p.chunks[0].data.pop_back(); }},
      {"empty IHDR", "header", [](ShotPng& p) { p.chunks[0].data.clear(); }},
      {"Software missing", "software",
       [](ShotPng& p) { p.chunks.erase(p.chunks.begin() + text_index(p, "Software")); }},
      {"Software of another program", "software",
       [](ShotPng& p) {
         // The text is well formed and only its value differs, so the answer is "software" and not
         // "chunk".
         p.chunks[text_index(p, "Software")].data = fixtures::text_data("Software", "GIMP");
       }},
      {"Software with a trailing blank", "software",
       [](ShotPng& p) { p.chunks[text_index(p, "Software")].data += " "; }},
      {"Creation Time missing", "time",
       [](ShotPng& p) { p.chunks.erase(p.chunks.begin() + text_index(p, "Creation Time")); }},
      {"Creation Time with dashes", "time",
       [](ShotPng& p) {
         // The instant is right but the date is written with dashes, while the chunk uses colons.
         p.chunks[text_index(p, "Creation Time")].data =
             fixtures::text_data("Creation Time", "2024-03-05 14:30:15");
       }},
      {"Creation Time 3 s late", "time",
       [](ShotPng& p) {
         // Together with the 2 s cases this fixes the tolerance between the name's time and the
         // chunk's: 2 s either way passes, 3 s is refused.
         p.chunks[text_index(p, "Creation Time")].data = fixtures::text_data(
             "Creation Time", fixtures::creation_time_text(fixtures::kShotUnix + 3));
       }},
      {"Creation Time 3 s early", "time",
       [](ShotPng& p) {
         p.chunks[text_index(p, "Creation Time")].data = fixtures::text_data(
             "Creation Time", fixtures::creation_time_text(fixtures::kShotUnix - 3));
       }},
      {"Creation Time 2 s late passes", "accepted",
       [](ShotPng& p) {
         p.chunks[text_index(p, "Creation Time")].data = fixtures::text_data(
             "Creation Time", fixtures::creation_time_text(fixtures::kShotUnix + 2));
       }},
      {"Creation Time 2 s early passes", "accepted",
       [](ShotPng& p) {
         p.chunks[text_index(p, "Creation Time")].data = fixtures::text_data(
             "Creation Time", fixtures::creation_time_text(fixtures::kShotUnix - 2));
       }},
      {"IDAT truncated", "pixels",
       [](ShotPng& p) {
         auto& d = p.chunks[idat(p)].data;
         // Cuts the end of the zlib stream. The chunk is assembled with the shorter length and a
         // matching CRC, so inflating is what fails.
         d.resize(d.size() - 10);
       }},
      {"IDAT inflating to one row more", "pixels", [](ShotPng& p) { set_rows(p, 41); }},
      {"IDAT inflating to one byte more", "pixels",
       [](ShotPng& p) { set_rows(p, 40, std::string(1, '\0')); }},
      {"IDAT inflating to one byte fewer", "pixels",
       [](ShotPng& p) {
         std::string rows = fixtures::shot_rows(64, 40, 3);
         // Leaves 7,719 of the 7,720 announced bytes in an otherwise complete stream, so a valid
         // end of stream is not enough.
         rows.pop_back();
         p.chunks[idat(p)].data = fixtures::zlib_bytes(rows);
       }},
      {"filter type 5", "pixels",
       [](ShotPng& p) {
         std::string rows = fixtures::shot_rows(64, 40, 3);
         // Row 7 starts at 7 × 193 = 1,351, and its first byte is the filter type. PNG defines
         // types 0 to 4, so 5 is the first invalid one.
         rows[7 * (1 + 64 * 3)] = 5;
         p.chunks[idat(p)].data = fixtures::zlib_bytes(rows);
       }},
      {"bad Adler-32", "pixels", [](ShotPng& p) { p.chunks[idat(p)].data.back() ^= 1; }},
      {"raw deflate without the zlib header", "pixels",
       [](ShotPng& p) { p.chunks[idat(p)].data.erase(0, 2); }},
      {"data after the zlib stream in a later IDAT", "pixels",
       [](ShotPng& p) { insert(p, idat(p) + 1, "IDAT", "x"); }},
      {"empty IDAT after the zlib stream is allowed", "accepted",
       [](ShotPng& p) { insert(p, idat(p) + 1, "IDAT", ""); }},
      {"a byte after IEND", "trailing", nullptr, [](std::string& b) { b += '\0'; }},
      {"a second IEND after IEND", "trailing", nullptr,
       [](std::string& b) { b += fixtures::chunk_bytes("IEND", ""); }},
      {"length running past the end", "chunk", nullptr,
       [](std::string& b) {
         // A last IDAT claims 1,000 bytes the file does not hold.
         b.erase(b.size() - 12);
         // An empty chunk is exactly 12 bytes, so its length field sits at b.size() - 12, where
         // the next line writes the false length.
         b += fixtures::chunk_bytes("IDAT", "");
         put32(b, b.size() - 12, 1000);
       }},
      {"IHDR length of 2^31 - 1", "chunk", nullptr,
       [](std::string& b) { put32(b, 8, 0x7fffffff); }},
      {"IDAT length of 2^31", "chunk", nullptr,
       [=](std::string& b) { put32(b, idat_at, 0x80000000u); }},
      {"IDAT length of 2^32 - 1", "chunk", nullptr,
       [=](std::string& b) { put32(b, idat_at, 0xffffffffu); }},
      {"IDAT length at its limit, past the end", "chunk", nullptr,
       [=](std::string& b) { put32(b, idat_at, 67'108'864); }},
      {"fewer than 12 bytes for a chunk", "chunk", nullptr,
       [](std::string& b) { b.resize(8 + 11); }},
      {"nothing after the signature", "chunk", nullptr, [](std::string& b) { b.resize(8); }},
  };
  // The case name is attached to the comparison, so a failure tells which mutation was judged
  // differently.
  for (const Case& c : cases) {
    // Built anew for each case, so that one mutation cannot leak into the next.
    ShotPng png = fixtures::client_shot();
    if (c.chunks) c.chunks(png);
    // Assembly lies between the two edits: chunk edits must come before it to be included, byte
    // edits after it to survive.
    std::string bytes = png.bytes();
    if (c.bytes) c.bytes(bytes);
    EXPECT_EQ(word(engine::check_png_shot(kShotName, bytes)), c.expect) << c.what;
  }
}

// A tiny IDAT that inflates to gigabytes is refused once the announced rows
// are exceeded: the inflate never goes past its fixed buffer.
TEST(ShotCheck, ZlibBombStopsAtTheAnnouncedRows) {
  ShotPng png = fixtures::client_shot();
  png.chunks[idat(png)].data = fixtures::zlib_zero_bomb(4);
  // Keeps the compressed input under 8 MiB, so the test is about what it inflates to and not about
  // a large file.
  ASSERT_LT(png.chunks[idat(png)].data.size(), 8u << 20);
  EXPECT_EQ(word(engine::check_png_shot(kShotName, png.bytes())), "pixels");

  // Zero rows that are all valid filter bytes: only the count refuses them.
  const std::string bomb = fixtures::zlib_zero_bomb(1);
  // The view points into `bomb`, which has to outlive the call.
  const std::string_view parts[] = {bomb};
  // Calls the pixel check directly with rows of 3,001 bytes and 1,000 of them, so 3,001,000 bytes
  // are announced. A zero filter byte is valid in every row, which leaves the excess as the reason
  // to refuse.
  EXPECT_EQ(word(engine::check_png_pixels(parts, 1 + 3 * 1000, 1000)), "pixels");
}

// Creation Time has one fixed layout, with colons in the date and a blank before the time. The
// refused texts cover wrong separators, one digit too few or too many, month 13, a sign, a letter
// among the digits, and empty input.
TEST(ShotCheck, CreationTimeText) {
  EXPECT_EQ(engine::parse_shot_time(fixtures::kShotTime), fixtures::kShotUnix);
  for (std::string_view bad :
       {"2024-03-05 14:30:15", "2024:03:05T14:30:15", "2024:03:05 14:30:1", "2024:03:05 14:30:155",
        "2024:13:05 14:30:15", "+024:03:05 14:30:15", "2024:03:05 14:3a:15", ""})
    EXPECT_FALSE(engine::parse_shot_time(bad)) << bad;
}
