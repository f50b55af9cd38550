#pragma once
// Proof that a file is a screenshot the game client made itself: a client
// screenshot name, and a PNG of exactly the kind the client writes whose
// text chunks name the client and the name's time. The check reads only
// the bytes it is given, never fails and never reads past them; the image
// data is inflated through one fixed buffer, so a hostile file costs at most
// that buffer's memory.
//
// Kept free of <expected> so the fuzz build (clang 14 over libstdc++ 12,
// which has no std::expected there) compiles it as it stands.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvel::engine {

// The first rule a file breaks, in the order the check applies them.
enum class ShotReject {
  Name,
  Size,
  Signature,
  Chunk,
  Crc,
  Header,
  Software,
  Time,
  Pixels,
  Trailing
};

inline constexpr std::string_view kShotRejectWords[] = {"name",   "size",    "signature", "chunk",
                                                        "crc",    "header",  "software",  "time",
                                                        "pixels", "trailing"};

constexpr std::string_view reject_word(ShotReject r) {
  return kShotRejectWords[static_cast<int>(r)];
}

// The largest screenshot the client space takes (64 MiB).
inline constexpr std::uint64_t kMaxShotBytes = 67'108'864;

// Unix seconds of a proleptic Gregorian date and a UTC time, or none when a
// field is out of range (month 1-12, day 1-31, hour 0-23, minute 0-59,
// second 0-60). The day is not held to its month: 31 April is 1 May.
std::optional<std::int64_t> civil_to_unix(std::int64_t year, std::int64_t month, std::int64_t day,
                                          std::int64_t hour, std::int64_t minute,
                                          std::int64_t second);

// The shot time of a client screenshot name
// ("2024-03-05_143015123_Knight Alpha_Kill.png"), or none.
std::optional<std::int64_t> parse_shot_name(std::string_view name);

struct ShotCharacterEvent {
  std::string character;
  std::string event;
};

// The character and event of a name parse_shot_name accepts, or none.
std::optional<ShotCharacterEvent> shot_character_event(std::string_view name);

// A "Creation Time" text ("2024:03:05 14:30:15") as Unix seconds; none is
// the reason "time".
std::optional<std::int64_t> parse_shot_time(std::string_view text);

// None: the image data (the IDAT chunks' data in file order) inflates to
// exactly `rows` rows of `row_length` bytes, each starting with a filter
// type 0-4, and nothing follows the zlib stream. Else "pixels".
std::optional<ShotReject> check_png_pixels(std::span<const std::string_view> idat,
                                           std::uint64_t row_length, std::uint64_t rows);

// None: accepted. Otherwise the first reason the file is refused for.
// `name` is the file name without folders.
std::optional<ShotReject> check_png_shot(std::string_view name, std::string_view content);

}  // namespace orvel::engine
