#pragma once
// The client's options file (conf/clientoptions.json): reading it, the one
// byte layout every stored or written options file has, and the digest by
// which two options files count as equal.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/client/core_error.hpp"
#include "core/json/object.hpp"
#include "core/json/value.hpp"

namespace orvel::client {

// No options file is read, and no normalised options are built, beyond this:
// a client writes a few hundred KB, and a sparse or hostile file must not
// take the memory of the computer.
inline constexpr std::size_t kMaxOptionsBytes = std::size_t{64} << 20;

// The bytes of an options file at `path`; a longer file is an Io error
// (file too large) naming it.
std::expected<std::string, CoreError> read_options_file(const std::filesystem::path& path);

// Nothing when the file does not exist; any other read failure is Io.
std::expected<std::optional<json::Value>, CoreError> read_client_options(
    const std::filesystem::path& client_dir);

// Strict JSON (nesting at most json::kOptionsDepth) whose top level is an object.
std::expected<json::Value, CoreError> parse_options(std::string_view bytes);

// The normalised options without "deviceCookieOptions".
std::expected<std::string, CoreError> strip_options(std::string_view bytes);

// SHA-256 (64 lower-case hex) of the normalised options without the four keys
// that change without the player touching a setting.
std::expected<std::string, CoreError> options_hash(std::string_view bytes);

// Four-space layout with one final line feed; never fails.
std::string options_to_pretty_json(const json::Value& options, std::size_t size_hint = 0);

// The same layout, refused when it would pass kMaxOptionsBytes (deep nesting
// multiplies a file's size through indentation).
std::expected<std::string, CoreError> options_to_pretty_json_capped(const json::Value& options,
                                                                    std::size_t size_hint = 0);

// `strip_options` of the bytes and `options_hash` of that, from one parse: the
// scan reads the options file on every pass.
struct NormalisedOptions {
  std::string content;  // without "deviceCookieOptions"
  std::string compare;  // the options digest
};
std::expected<NormalisedOptions, CoreError> normalise_options(std::string_view bytes);

using json::remove_key;
using json::sort_keys;

}  // namespace orvel::client
