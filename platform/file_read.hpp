#pragma once
// Reading files: whole, up to a cap, or chunk by chunk. The opens and reads
// go through the file layer (file_layer.hpp), so a test can fail them.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace orvel::platform {

inline constexpr std::size_t kNoReadCap = std::numeric_limits<std::size_t>::max();

// Both readers open without blocking and read only a regular file: anything
// else (a FIFO or a device put in a file's place) answers
// std::errc::invalid_argument at once.

// Whether a read's failure says that no file is there (nothing at the path,
// or a file where a folder of the path should be), as against a file that
// is there and could not be read.
bool is_no_file(const std::error_code& error);

// The whole content of a regular file. A file longer than `max_bytes`
// answers std::errc::file_too_large; memory never grows past the cap,
// whatever size the file claims.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      std::size_t max_bytes = kNoReadCap);

// Reads a regular file to its end through `buffer`, handing each filled
// chunk to `chunk`; memory does not grow with the file.
std::expected<void, std::error_code> read_file_chunks(
    const std::filesystem::path& path, std::span<char> buffer,
    const std::function<void(std::string_view)>& chunk);

}  // namespace orvel::platform
