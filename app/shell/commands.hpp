#pragma once
// The 66 page commands by name, and the values a command call answers.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace orvel::shell {

inline constexpr std::array<std::string_view, 66> kCommandNames = {
    // the application's own
    "status", "settings", "save_now", "set_paused", "set_device_name", "set_lang", "set_theme",
    "set_close_action", "autostart", "app_version", "quit", "tray_info", "save_text",
    "close_window", "take_link", "update_check", "update_install",
    // account, two-step sign-in, devices, characters
    "login", "register", "forgot_password", "reset_password", "logout", "me", "devices",
    "revoke_device", "change_password", "change_email", "totp_setup", "totp_enable", "totp_disable",
    "characters", "verify_character", "check_character", "remove_character", "screenshot_names",
    "local_characters", "set_nickname",
    // what to back up, history, profiles, cloud screenshots, market
    "choice", "set_choice", "history", "pin", "go_back", "undo", "choose", "profiles",
    "use_profile", "new_profile", "duplicate_profile", "rename_profile", "delete_profile",
    "cloud_summary", "shots_overview", "set_shots_filter", "delete_cloud_shots", "market_local",
    "market_search", "market_get", "market_mine", "market_tags", "market_like", "market_attach",
    "market_fork", "market_delete", "market_update", "market_publish", "market_apply"};

// Indexes into kCommandNames of the commands the shell answers itself.
enum class ShellCommand {
  status,
  settings,
  save_now,
  set_paused,
  set_device_name,
  set_lang,
  set_theme,
  set_close_action,
  autostart,
  app_version,
  quit,
  tray_info,
  save_text,
  close_window,
  take_link,
  update_check,
  update_install
};
inline constexpr std::size_t kShellCommandCount = 17;

// The command's index in kCommandNames: exact, byte for byte, whole name.
std::optional<std::size_t> match_command(std::string_view name);

// A command's failure at the boundary: {"code", "detail"}.
struct UiFailure {
  std::string code;
  std::string detail;
};

// What one call answers: a result, a command's failure, or a refusal of the
// dispatch layer (a plain text: no code).
struct Answer {
  enum class Kind { Ok, Failure, Refusal } kind = Kind::Ok;
  json::Value value;  // the result; {code, detail}; or the refusal text

  static Answer ok(json::Value v) { return {Kind::Ok, std::move(v)}; }
  static Answer failure(const UiFailure& f);
  static Answer refusal(std::string text) { return {Kind::Refusal, json::Value(std::move(text))}; }
  bool is_ok() const { return kind == Kind::Ok; }
};

std::string not_found_text(std::string_view name);

// Reads a command's named arguments with the dispatch layer's refusal texts.
// A payload that is not an object reads as an object without keys.
class ArgReader {
 public:
  ArgReader(std::string_view command, const json::Value& args) : command_(command), args_(args) {}

  std::optional<bool> required_bool(std::string_view key);
  std::optional<std::string> required_text(std::string_view key);
  // Absent or null is none; the outer optional is empty on a refusal.
  std::optional<std::optional<bool>> optional_bool(std::string_view key);
  std::optional<std::optional<std::string>> optional_text(std::string_view key);

  // The refusal of the first argument that could not be read.
  Answer refusal() const { return Answer::refusal(refusal_); }

 private:
  const json::Value* find(std::string_view key) const;
  void missing(std::string_view key);
  void mismatch(std::string_view key, const json::Value& found, std::string_view expected);

  std::string_view command_;
  const json::Value& args_;
  std::string refusal_;
};

}  // namespace orvel::shell
