/*
 * Turns a server's file list into entries that each have a category, checks the digests in such a
 * list and downloads the options file. Both forms of version_entries run one filter, and
 * fetch_options_file walks its result, so duplicates and files of no category are settled in one
 * place. The form of a digest is checked apart from this, by check_version_files.
 */
#include "core/engine/version_files.hpp"

#include <string_view>
#include <unordered_map>

#include "core/api/lines.hpp"
#include "core/client/category.hpp"
#include "core/client/path_rule.hpp"
#include "core/client/sha256.hpp"
#include "core/json/write.hpp"

namespace orvel::engine {

std::vector<client::Entry> version_entries(const std::vector<api::RemoteFile>& files) {
  // Of a path listed twice the later entry counts, in its own place.
  std::unordered_map<std::string_view, std::size_t> last;
  // Later indexes overwrite earlier ones: for the paths a, b, a the map ends as a=2, b=1, so the
  // loop below drops index 0 and gives b, then the second a. The keys are views into `files`.
  for (std::size_t i = 0; i < files.size(); ++i) last[files[i].path] = i;
  std::vector<client::Entry> out;
  out.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    auto category = client::category_of(f.path);
    if (!category || last[f.path] != i) continue;
    out.push_back(client::Entry{*category, f});
  }
  return out;
}

std::vector<client::Entry> version_entries(const api::Version& version) {
  return version_entries(version.file_list);
}

std::vector<client::Category> chosen_categories(changes::PartSet parts) {
  std::vector<client::Category> out;
  for (auto c :
       {client::Category::Options, client::Category::Characters, client::Category::Minimap})
    if (changes::category_chosen(parts, c)) out.push_back(c);
  return out;
}

std::expected<void, api::ApiError> check_version_files(const api::Version& version) {
  for (const auto& f : version.file_list) {
    // A file of no category is left out; one of a category must be
    // verifiable, or a bring could neither write it nor keep the local copy.
    if (!client::category_of(f.path)) continue;
    if (!client::is_sha256_hex(f.sha256))
      return std::unexpected(api::ApiError::decode("invalid value: sha256 " +
                                                   json::quote(f.sha256) +
                                                   ", expected 64 lower-case hex digits"));
  }
  return {};
}

EngineResult<std::optional<std::string>> fetch_options_file(
    const api::ApiClient& client, const std::vector<api::RemoteFile>& files) {
  for (const auto& e : version_entries(files)) {
    if (e.category != client::Category::Options) continue;
    auto bytes = api::get_blob(client, e.sha256);
    if (!bytes) return fail(std::move(bytes.error()), e.path);
    // Compared before the bytes are handed on, so content that differs from the listed digest
    // never reaches the caller.
    if (client::sha256_hex(*bytes) != e.sha256) return fail(client::CoreError::mismatch(e.path));
    return std::optional<std::string>(std::move(*bytes));
  }
  // Reached only without an options entry; an empty options file answers an empty string instead.
  return std::optional<std::string>();
}

}  // namespace orvel::engine
