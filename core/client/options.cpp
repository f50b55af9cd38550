#include "core/client/options.hpp"

#include <system_error>

#include "core/client/sha256.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "platform/file_read.hpp"

namespace orvel::client {

namespace {

// Errors always name the file by its place in the client folder, wherever the
// bytes came from (a backup, a merge, a market item).
constexpr std::string_view kOptionsPath = "conf/clientoptions.json";

// Keys the client rewrites on its own (window placement, news, surveys, the
// device cookie), so they must not make two files differ.
constexpr std::string_view kUnhashedKeys[] = {"deviceCookieOptions", "clientWindowOptions", "news",
                                              "survey"};

}  // namespace

std::expected<std::string, CoreError> read_options_file(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path, kMaxOptionsBytes);
  if (!bytes) return std::unexpected(CoreError::io(path, bytes.error()));
  return std::move(*bytes);
}

std::expected<std::optional<json::Value>, CoreError> read_client_options(
    const std::filesystem::path& client_dir) {
  auto path = client_dir / "conf" / "clientoptions.json";
  auto bytes = platform::read_file(path, kMaxOptionsBytes);
  if (!bytes) {
    // A "conf" that is a plain file also means there is no options file.
    if (bytes.error() == std::errc::no_such_file_or_directory ||
        bytes.error() == std::errc::not_a_directory)
      return std::optional<json::Value>{};
    return std::unexpected(CoreError::io(std::move(path), bytes.error()));
  }
  auto v = parse_options(*bytes);
  if (!v) return std::unexpected(std::move(v.error()));
  return std::optional<json::Value>{std::move(*v)};
}

std::expected<json::Value, CoreError> parse_options(std::string_view bytes) {
  auto v = json::parse(bytes, {.max_depth = json::kOptionsDepth});
  if (!v)
    return std::unexpected(
        CoreError::json(std::string(kOptionsPath), std::move(v.error().message)));
  if (!v->is_object())
    return std::unexpected(
        CoreError::message(std::string(kOptionsPath) + ": não é um objeto JSON"));
  return std::move(*v);
}

std::expected<std::string, CoreError> strip_options(std::string_view bytes) {
  auto v = parse_options(bytes);
  if (!v) return std::unexpected(std::move(v.error()));
  remove_key(*v, "deviceCookieOptions");
  return options_to_pretty_json_capped(*v, bytes.size());
}

std::expected<std::string, CoreError> options_hash(std::string_view bytes) {
  auto v = parse_options(bytes);
  if (!v) return std::unexpected(std::move(v.error()));
  for (auto key : kUnhashedKeys) remove_key(*v, key);
  auto text = options_to_pretty_json_capped(*v, bytes.size());
  if (!text) return std::unexpected(std::move(text.error()));
  return sha256_hex(*text);
}

std::expected<NormalisedOptions, CoreError> normalise_options(std::string_view bytes) {
  auto v = parse_options(bytes);
  if (!v) return std::unexpected(std::move(v.error()));
  remove_key(*v, "deviceCookieOptions");
  NormalisedOptions out;
  auto content = options_to_pretty_json_capped(*v, bytes.size());
  if (!content) return std::unexpected(std::move(content.error()));
  out.content = std::move(*content);
  for (auto key : kUnhashedKeys) remove_key(*v, key);
  out.compare = sha256_hex(options_to_pretty_json(*v, out.content.size()));
  return out;
}

std::string options_to_pretty_json(const json::Value& options, std::size_t size_hint) {
  return json::write(options, json::Layout::Pretty4, size_hint);
}

std::expected<std::string, CoreError> options_to_pretty_json_capped(const json::Value& options,
                                                                    std::size_t size_hint) {
  auto too_large = [] {
    return CoreError::message(std::string(kOptionsPath) +
                              ": as opções normalizadas passam de 64 MiB");
  };
  // The text's own bytes are about its source's size; the layout's are
  // counted before anything is built.
  if (size_hint + json::layout_overhead(options, json::Layout::Pretty4) > kMaxOptionsBytes)
    return std::unexpected(too_large());
  auto text = options_to_pretty_json(options, size_hint);
  if (text.size() > kMaxOptionsBytes) return std::unexpected(too_large());
  return text;
}

}  // namespace orvel::client
