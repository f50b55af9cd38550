#pragma once
// The application's configuration, fixed when the program is built: identity,
// the one window, the page's content security policy and files, the icons, the
// link scheme, the updater's endpoint and key, and what the page may call.
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/page_table.hpp"
#include "app/update/semver.hpp"
#include "app/update/update_settings.hpp"

namespace orvel::shell {

inline constexpr std::string_view kProductName = "Orvel Backup";
inline constexpr std::string_view kExecutableName = "orvelbackup";
inline constexpr std::string_view kVersion = "0.1.7";
inline constexpr std::string_view kIdentifier = "com.orvelbackup.desktop";
inline constexpr std::string_view kDescription =
    "Orvel Backup: o backup das configurações do cliente do Orvel";

// The link scheme the program registers and receives.
inline constexpr std::string_view kLinkScheme = "orvelbackup";

// The page is served from a scheme of our own, never from a file or the web.
inline constexpr std::string_view kPageScheme = "orvel-app";
inline constexpr std::string_view kPageOrigin = "orvel-app://localhost";
inline constexpr std::string_view kPageStart = "orvel-app://localhost/index.html";

struct WindowConfig {
  std::string_view label = "main";
  std::string_view document = "/index.html";
  std::string_view title = kProductName;
  int width = 940, height = 680;
  int min_width = 720, min_height = 520;
  bool centered = true;
  bool visible = false;
};

// The configured directives. Our command channel is a script message handler,
// which needs no source, so the "ipc:" source stands for it and no network
// origin is admitted. No frame is ever loaded: the bridge cannot tell which
// frame posted a message, so only our top document may exist to post one.
inline constexpr std::string_view kPolicy =
    "default-src 'self' ipc:; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "frame-src 'none'";

// What the page may ask of the shell besides the program's own commands:
// notifications and opening web addresses, only from the window "main" and
// only for content of our own scheme.
struct Grant {
  std::string_view window = "main";
  bool notifications = true;
  bool opener = true;
};

// The updater's endpoint and public key, as the updater's settings fix them.
struct UpdaterSettings {
  std::string_view endpoint;
  std::string_view public_key;
  bool configured() const { return !endpoint.empty() && !public_key.empty(); }
};
inline constexpr UpdaterSettings kUpdaterSettings{update::kUpdateEndpoint,
                                                  update::kUpdatePublicKey};

// The page's own background (its style sheet's --bg), so the window shows
// it from the first frame, before the page has drawn.
inline constexpr std::string_view kPageDarkBackground = "#0f1114";
inline constexpr std::string_view kPageLightBackground = "#efe9dc";

// The palette the page will use: a fixed theme, else the system's
// preference, as the page's style sheet decides.
inline bool page_is_dark(std::string_view theme, bool system_prefers_dark) {
  if (theme == "dark") return true;
  if (theme == "light") return false;
  return system_prefers_dark;
}

struct AppContext {
  WindowConfig window;
  std::string_view policy = kPolicy;
  Grant grant;
  UpdaterSettings updater = kUpdaterSettings;
  update::SemVer version;
  const PageTable* pages = nullptr;
  // The default window icon as PNG bytes; none when the build had no icon.
  std::optional<std::string> icon_png;
};

// Builds the context from the embedded tables. Fails only when the version
// does not parse.
std::optional<AppContext> build_context(const PageTable& pages, const PageTable& icons);

// The policy header of an answer of our scheme: the configured directives
// plus "script-src" with 'self', the script files' hashes and, for an HTML
// document, its own inline scripts' hashes.
std::string document_policy(const AppContext& context, const PageFile* document);

}  // namespace orvel::shell
