#include "app/commands/table.hpp"

#include "app/commands/account_commands.hpp"
#include "app/commands/account_info_commands.hpp"
#include "app/commands/character_commands.hpp"
#include "app/commands/choice_commands.hpp"
#include "app/commands/cloud_commands.hpp"
#include "app/commands/history_commands.hpp"
#include "app/commands/line_commands.hpp"
#include "app/commands/local_characters.hpp"
#include "app/commands/market_browse_commands.hpp"
#include "app/commands/market_publish_commands.hpp"
#include "app/commands/profile_commands.hpp"
#include "app/commands/shots_commands.hpp"
#include "app/commands/totp_commands.hpp"

namespace orvel::commands {

// One row per command: name, course, body, then the argument readers in
// reading order. The families' bodies live in their own files.
std::vector<Command> command_table() {
  using C = Course;
  return {
      command("login", C::FreshClient, login_body, arg::string("login"), arg::string("password"),
              arg::opt_string("otp")),
      command("register", C::FreshClient, register_body, arg::string("name"), arg::string("email"),
              arg::string("password"), arg::opt_string("invite")),
      command("forgot_password", C::FreshClient, forgot_password_body, arg::string("login"),
              arg::string("lang")),
      command("reset_password", C::FreshClient, reset_password_body, arg::string("login"),
              arg::string("code"), arg::string("password")),
      command("logout", C::Logout, logout_body),
      command("me", C::SignedIn, me_body),
      command("devices", C::SignedIn, devices_body),
      command("revoke_device", C::SignedIn, revoke_device_body, arg::integer("id")),
      command("change_password", C::SignedIn, change_password_body, arg::string("old"),
              arg::string("new")),
      command("change_email", C::SignedIn, change_email_body, arg::string("password"),
              arg::string("email")),
      command("totp_setup", C::SignedIn, totp_setup_body),
      command("totp_enable", C::SignedIn, totp_enable_body, arg::string("code")),
      command("totp_disable", C::SignedIn, totp_disable_body, arg::string("password"),
              arg::string("code")),
      command("characters", C::SignedIn, characters_body),
      command("verify_character", C::SignedIn, verify_character_body, arg::string("name")),
      command("check_character", C::SignedIn, check_character_body, arg::string("name")),
      command("remove_character", C::SignedIn, remove_character_body, arg::string("name")),
      command("screenshot_names", C::Local, screenshot_names_body),
      command("local_characters", C::SignedIn, local_characters_command),
      command("set_nickname", C::SignedIn, set_nickname_body, arg::string("id"),
              arg::string("name")),
      command("cloud_summary", C::SignedIn, cloud_summary_body),
      command("shots_overview", C::SignedIn, shots_overview_body),
      command("set_shots_filter", C::SignedIn, set_shots_filter_body, arg::strings("events"),
              arg::strings("characters")),
      command("delete_cloud_shots", C::SignedIn, delete_cloud_shots_body, arg::strings("events"),
              arg::strings("characters")),
      command("market_local", C::Local, market_local_body),
      command("market_search", C::SignedIn, market_search_body, arg::string_map("query")),
      command("market_get", C::SignedIn, market_get_body, arg::integer("id")),
      command("market_mine", C::SignedIn, market_mine_body),
      command("market_tags", C::SignedIn, market_tags_body),
      command("market_like", C::SignedIn, market_like_body, arg::integer("id"), arg::boolean("on")),
      command("market_attach", C::SignedIn, market_attach_body, arg::integer("id"),
              arg::boolean("on")),
      command("market_fork", C::SignedIn, market_fork_body, arg::integer("id")),
      command("market_delete", C::SignedIn, market_delete_body, arg::integer("id")),
      command("market_update", C::SignedIn, market_update_body, arg::integer("id"),
              arg::any("meta")),
      command("market_publish", C::SignedIn, market_publish_body, arg::opt_integer("id"),
              arg::channel("channel"), arg::any("meta"), arg::pick("pick")),
      command("market_apply", C::WorkLine, market_apply_body, arg::integer("id"),
              arg::channel("channel"), arg::apply_options("how")),
      command("profiles", C::SignedIn, profiles_body),
      command("use_profile", C::WorkLine, use_profile_body, arg::integer("id")),
      command("new_profile", C::WorkLine, new_profile_body, arg::string("name")),
      command("duplicate_profile", C::SignedIn, duplicate_profile_body, arg::integer("id"),
              arg::string("name")),
      command("rename_profile", C::SignedIn, rename_profile_body, arg::integer("id"),
              arg::string("name")),
      command("delete_profile", C::SignedIn, delete_profile_body, arg::integer("id")),
      command("choice", C::SignedIn, choice_body),
      command("set_choice", C::SignedIn, set_choice_body, arg::parts("parts")),
      command("history", C::SignedIn, history_body, arg::channel("channel"),
              arg::opt_integer("before"), arg::string("lang")),
      command("pin", C::SignedIn, pin_body, arg::integer("id"), arg::boolean("pinned")),
      command("go_back", C::WorkLine, go_back_body, arg::channel("channel"),
              arg::integer("version")),
      command("undo", C::WorkLine, undo_body, arg::channel("channel")),
      command("choose", C::WorkLine, choose_body, arg::channel("channel"), arg::boolean("cloud")),
  };
}

}  // namespace orvel::commands
