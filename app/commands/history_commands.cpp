/*
 * Answers a history page: it fetches the followed profile's versions from the server, turns each
 * into a JSON entry and marks the one this computer holds. The mark comes from the local state
 * folder, whose synced version text is parsed to an id and compared with each entry's id. A
 * missing profile or a failed version fetch ends the call with an error, while missing nicknames
 * or an unknown current version do not. Pinning goes straight to the server and answers null.
 */
#include "app/commands/history_commands.hpp"

#include <charconv>
#include <map>

#include "core/api/lines.hpp"
#include "core/api/profiles.hpp"
#include "core/api/version.hpp"
#include "core/changes/change_lines.hpp"
#include "core/changes/dictionary.hpp"
#include "core/engine/state_folder.hpp"

namespace orvel::commands {

namespace {

// Gives none when the channel has no context, the synced record cannot be read or its version text
// is not an id; every entry then carries `current` as false.
std::optional<std::int64_t> current_id(service::Service& service, client::Channel channel) {
  auto context = service::line_context(service, channel);
  if (!context) return std::nullopt;
  // read_synced looks only at the state folder and the channel.
  context->client_probe = [] { return false; };
  context->pace_factor = [](bool) { return 0.0; };
  auto synced = engine::read_synced(*context);
  if (!synced) return std::nullopt;
  return parse_version_id(synced->version);
}

// A VersionEntry: the Version's fields the page sees, in its order, written
// by the Version's own fields; then the lines and the current mark.
constexpr json::Field<api::Version> kEntryFields[] = {
    api::version_field::id,
    api::version_field::created_at,
    api::version_field::device_name,
    api::version_field::os,
    api::version_field::client_version,
    api::version_field::reason,
    api::version_field::restored_from,
    api::version_field::pinned,
    api::version_field::files,
    api::version_field::size,
};
const json::RecordSpec<api::Version> kEntrySpec{"struct VersionEntry", kEntryFields};

json::Value entry_value(const api::Version& v, const std::string& language,
                        const changes::Namers& namers, std::optional<std::int64_t> current) {
  json::Value lines = json::Value::array();
  for (const auto& change : v.changes)
    for (auto& line : changes::describe_change(change, language, namers))
      lines.push_back(std::move(line));
  json::Value e = json::record_value(v, kEntrySpec);
  e["lines"] = std::move(lines);
  e["current"] = current && *current == v.id;
  return e;
}

}  // namespace

// The sign is checked by hand before from_chars sees the text: "+5" gives 5 and "-5" gives -5, but
// "+-5" is refused, because after a plus the minus is not skipped and fails the digit test. A lone
// sign leaves no digits, and 9223372036854775808 overflows, so both give none.
std::optional<std::int64_t> parse_version_id(std::string_view text) {
  // One sign at most; from_chars takes only the minus.
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  std::string_view digits = text;
  if (!plus && !digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

ApiResult history_body(const SignedInCall& call, client::Channel channel,
                       std::optional<std::int64_t> before, std::string lang) {
  const auto profile = call.service.settings().profile;
  if (!profile) return std::unexpected(service::UiError{"no_profile", ""});
  auto versions = api::get_versions(call.client, *profile, channel, before);
  if (!versions) return std::unexpected(std::move(versions.error()));
  // Without nicknames, characters are named by their folder number.
  std::map<std::string, std::string> nicknames;
  // A failed fetch leaves the map empty instead of failing the page.
  if (auto got = api::get_nicknames(call.client)) nicknames = std::move(*got);
  const std::string language(changes::pick_language(lang));
  changes::Namers namers;
  namers.character = [&](std::string_view id) -> std::optional<std::string> {
    auto it = nicknames.find(std::string(id));
    if (it == nicknames.end()) return std::nullopt;
    return it->second;
  };
  // Read once before the loop, so all entries of the page are compared with the same id.
  const auto current = current_id(call.service, channel);
  json::Value list = json::Value::array();
  for (const auto& version : *versions)
    list.push_back(entry_value(version, language, namers, current));
  return list;
}

ApiResult pin_body(const SignedInCall& call, std::int64_t id, bool pinned) {
  return as_null(api::post_version_pin(call.client, id, pinned));
}

}  // namespace orvel::commands
