#include "app/shell/page_server.hpp"

#include <cctype>

namespace orvel::shell {

namespace {

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// The path of an address of our origin, without query or fragment; none when
// the address is not of our origin.
std::optional<std::string_view> own_path(std::string_view uri) {
  const std::string_view origin = kPageOrigin;
  if (!uri.starts_with(origin)) return std::nullopt;
  std::string_view rest = uri.substr(origin.size());
  if (rest.empty()) return "/";
  if (rest.front() != '/') return std::nullopt;  // another host, a port or userinfo
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest;
}

Served find_page(const AppContext& context, std::string_view uri) {
  Served s;
  const auto path = own_path(uri);
  if (!path || !context.pages) return s;
  std::string_view key = *path == "/" ? context.window.document : *path;
  const PageFile* file = context.pages->find(key);
  if (!file) return s;
  auto bytes = decompress(*file);
  if (!bytes) return s;
  s.status = 200;
  s.content_type = file->content_type;
  s.body = std::move(*bytes);
  if (file->content_type == "text/html") s.document = file;
  return s;
}

}  // namespace

Served serve_page(const AppContext& context, std::string_view uri) {
  Served s = find_page(context, uri);
  // Every answer carries the policy, not only documents: whatever a load of
  // our scheme shows, a refusal included, runs under the page's rules.
  s.headers.emplace_back("Content-Security-Policy", document_policy(context, s.document));
  return s;
}

bool is_own_page(std::string_view uri) { return own_path(uri).has_value(); }

bool openable_outside(std::string_view uri) {
  return starts_with_ci(uri, "http://") || starts_with_ci(uri, "https://") ||
         starts_with_ci(uri, "mailto:") || starts_with_ci(uri, "tel:");
}

Navigation navigation_verdict(std::string_view uri, bool opens_new_window) {
  if (is_own_page(uri)) return Navigation::Load;
  if (opens_new_window && openable_outside(uri)) return Navigation::OpenOutside;
  return Navigation::Refuse;
}

}  // namespace orvel::shell
