#pragma once
// One gzip stream inflated into memory, bounded so a small compressed body
// cannot grow past what the caller allows.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace orvel::api {

// At most `cap` bytes of the content; anything beyond is dropped silently.
// A stream that is corrupt or cut off before `cap` bytes fails with zlib's text.
std::expected<std::string, std::string> gunzip(std::string_view compressed, std::size_t cap);

}  // namespace orvel::api
