#include "core/engine/version_files.hpp"

#include <algorithm>
#include <set>

#include "core/api/lines.hpp"
#include "core/client/category.hpp"
#include "core/client/path_rule.hpp"
#include "core/client/sha256.hpp"
#include "core/json/write.hpp"

namespace orvel::engine {

std::vector<client::Entry> version_entries(const std::vector<api::RemoteFile>& files) {
  std::vector<client::Entry> out;
  out.reserve(files.size());
  for (const auto& f : files) {
    auto category = client::category_of(f.path);
    if (!category) continue;
    out.push_back(
        client::Entry{*category, f.path, f.size, f.sha256, f.modified.value_or(0), f.compare});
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
  // A list in strictly ascending order, as the server keeps it, holds no
  // path twice; any other order is checked path by path.
  const bool ascending = std::adjacent_find(version.file_list.begin(), version.file_list.end(),
                                            [](const api::RemoteFile& a, const api::RemoteFile& b) {
                                              return !(a.path < b.path);
                                            }) == version.file_list.end();
  std::set<std::string_view> seen;
  for (const auto& f : version.file_list) {
    // category_of answers none for a path that is not a safe relative one.
    if (!client::category_of(f.path))
      return std::unexpected(api::ApiError::decode("invalid value: path " + json::quote(f.path) +
                                                   ", expected a client file path"));
    if (!client::is_sha256_hex(f.sha256))
      return std::unexpected(api::ApiError::decode("invalid value: sha256 " +
                                                   json::quote(f.sha256) +
                                                   ", expected 64 lower-case hex digits"));
    if (!ascending && !seen.insert(f.path).second)
      return std::unexpected(api::ApiError::decode("duplicate path " + json::quote(f.path)));
  }
  return {};
}

EngineResult<std::optional<std::string>> fetch_options_file(
    const api::ApiClient& client, const std::vector<api::RemoteFile>& files) {
  for (const auto& e : version_entries(files)) {
    if (e.category != client::Category::Options) continue;
    auto bytes = api::get_blob(client, e.sha256);
    if (!bytes) return fail(std::move(bytes.error()));
    if (client::sha256_hex(*bytes) != e.sha256) return fail(client::CoreError::mismatch(e.path));
    return std::optional<std::string>(std::move(*bytes));
  }
  return std::optional<std::string>();
}

}  // namespace orvel::engine
