/*
 * Launches the default handler for a URI through GIO, with the names from own_env_names unset in
 * the launch context only; this process's environment stays as it is.
 */
#include "platform/launch_uri.hpp"

#include <gio/gio.h>

#include "platform/environment.hpp"

namespace orvel::platform {

std::expected<void, std::string> launch_uri(const std::string& uri) {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& name : own_env_names()) g_app_launch_context_unsetenv(context, name.c_str());
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
  g_object_unref(context);
  if (ok) return {};
  // Copies the message before g_clear_error frees it.
  std::string text = error ? error->message : "open failed";
  g_clear_error(&error);
  return std::unexpected(std::move(text));
}

}  // namespace orvel::platform
