#include "app/shell/app_config.hpp"

#include <charconv>

namespace orvel::shell {

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    // No leading zeros, as the versioning rules require.
    if (p != end && *p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9') return std::nullopt;
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
  }
  if (p != end) return std::nullopt;
  return v;
}

std::optional<AppContext> build_context(const PageTable& pages, const PageTable& icons) {
  AppContext c;
  const auto version = parse_semver(kVersion);
  if (!version) return std::nullopt;
  c.version = *version;
  c.pages = &pages;
  // The largest square icon the build carries, for the window and the tray.
  for (std::string_view key : {"/128x128@2x.png", "/128x128.png", "/32x32.png"}) {
    if (const PageFile* f = icons.find(key)) {
      if (auto bytes = decompress(*f)) {
        c.icon_png = std::move(*bytes);
        break;
      }
    }
  }
  return c;
}

std::string document_policy(const AppContext& context, const PageFile& document) {
  std::string p(context.policy);
  p += "; script-src 'self'";
  for (auto h : context.pages->script_hashes) {
    p += ' ';
    p += h;
  }
  for (auto h : document.inline_hashes) {
    p += ' ';
    p += h;
  }
  return p;
}

}  // namespace orvel::shell
