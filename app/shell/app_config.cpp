/*
 * Assembles the fixed settings and embedded files into one AppContext, then derives from it the
 * content security policy for each answer.
 */
#include "app/shell/app_config.hpp"

namespace orvel::shell {

std::optional<AppContext> build_context(const PageTable& pages, const PageTable& icons) {
  AppContext c;
  const auto version = update::parse_semver(kVersion);
  if (!version) return std::nullopt;
  c.version = *version;
  // Only the address is kept, so the table must outlive the context.
  c.pages = &pages;
  // The largest square icon the build carries, for the window and the tray.
  for (std::string_view key : {"/128x128@2x.png", "/128x128.png", "/32x32.png"}) {
    if (const PageFile* f = icons.find(key)) {
      // An icon that is missing or does not decompress falls through to the next smaller one.
      if (auto bytes = decompress(*f)) {
        c.icon_png = std::move(*bytes);
        break;
      }
    }
  }
  return c;
}

std::string document_policy(const AppContext& context, const PageFile* document) {
  std::string p(context.policy);
  p += "; script-src 'self'";
  auto add = [&p](const auto& hashes) {
    for (auto h : hashes) {
      p += ' ';
      p += h;
    }
  };
  if (context.pages) add(context.pages->script_hashes);
  if (document) add(document->inline_hashes);
  return p;
}

}  // namespace orvel::shell
