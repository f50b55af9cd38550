#pragma once
// What the program knows of the options file in one place: where it and the
// minimap markers lie, and the special top-level keys, each with the one
// predicate of every role it plays.
#include <algorithm>
#include <iterator>
#include <string_view>

namespace orvel::client {

inline constexpr std::string_view kOptionsPath = "conf/clientoptions.json";
inline constexpr std::string_view kMarkersPath = "minimap/minimapmarkers.bin";

inline constexpr std::string_view kHotkeysKey = "hotkeyOptions";
inline constexpr std::string_view kDeviceCookieKey = "deviceCookieOptions";
inline constexpr std::string_view kClientWindowKey = "clientWindowOptions";
inline constexpr std::string_view kNewsKey = "news";
inline constexpr std::string_view kSurveyKey = "survey";
// The members the comparison of two options files reads itself.
inline constexpr std::string_view kOptionsKey = "options";
inline constexpr std::string_view kPinnedCharactersKey = "pinnedCharacters";
inline constexpr std::string_view kWhiteBlacklistKey = "whiteBlacklistOptions";

namespace detail {
template <std::size_t N>
constexpr bool listed(const std::string_view (&keys)[N], std::string_view key) {
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}
inline constexpr std::string_view kUnhashed[] = {kDeviceCookieKey, kClientWindowKey, kNewsKey,
                                                 kSurveyKey};
inline constexpr std::string_view kAlwaysLocal[] = {kNewsKey, kSurveyKey, kClientWindowKey};
inline constexpr std::string_view kNotSections[] = {kOptionsKey,      kHotkeysKey, kDeviceCookieKey,
                                                    kClientWindowKey, kNewsKey,    kSurveyKey};
inline constexpr std::string_view kPersonal[] = {
    kNewsKey,         kSurveyKey,       kPinnedCharactersKey,
    kDeviceCookieKey, kClientWindowKey, kWhiteBlacklistKey};
}  // namespace detail

// The client rewrites these on its own, so the options digest ignores them.
constexpr bool is_unhashed_key(std::string_view key) {
  return detail::listed(detail::kUnhashed, key);
}

// Never stored: the device cookie belongs to this computer alone.
constexpr bool is_never_stored_key(std::string_view key) { return key == kDeviceCookieKey; }

// A backup takes these from the local file whatever parts are chosen.
constexpr bool is_always_local_key(std::string_view key) {
  return detail::listed(detail::kAlwaysLocal, key);
}

// Compared on their own or never; not a "section" of the change list.
constexpr bool is_not_section_key(std::string_view key) {
  return detail::listed(detail::kNotSections, key);
}

// About this player and this computer: kept out of a market item.
constexpr bool is_personal_key(std::string_view key) {
  return detail::listed(detail::kPersonal, key);
}

}  // namespace orvel::client
