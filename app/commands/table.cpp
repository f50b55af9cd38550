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
  std::vector<Command> t;
  t.push_back(command("login", C::FreshClient, login_body, arg::string("login"),
                      arg::string("password"), arg::opt_string("otp")));
  t.push_back(command("register", C::FreshClient, register_body, arg::string("name"),
                      arg::string("email"), arg::string("password"), arg::opt_string("invite")));
  t.push_back(command("forgot_password", C::FreshClient, forgot_password_body, arg::string("login"),
                      arg::string("lang")));
  t.push_back(command("reset_password", C::FreshClient, reset_password_body, arg::string("login"),
                      arg::string("code"), arg::string("password")));
  t.push_back(command("logout", C::Logout, logout_body));
  t.push_back(command("me", C::SignedIn, me_body));
  t.push_back(command("devices", C::SignedIn, devices_body));
  t.push_back(command("revoke_device", C::SignedIn, revoke_device_body, arg::integer("id")));
  t.push_back(command("change_password", C::SignedIn, change_password_body, arg::string("old"),
                      arg::string("new")));
  t.push_back(command("change_email", C::SignedIn, change_email_body, arg::string("password"),
                      arg::string("email")));
  t.push_back(command("totp_setup", C::SignedIn, totp_setup_body));
  t.push_back(command("totp_enable", C::SignedIn, totp_enable_body, arg::string("code")));
  t.push_back(command("totp_disable", C::SignedIn, totp_disable_body, arg::string("password"),
                      arg::string("code")));
  t.push_back(command("characters", C::SignedIn, characters_body));
  t.push_back(command("verify_character", C::SignedIn, verify_character_body, arg::string("name")));
  t.push_back(command("check_character", C::SignedIn, check_character_body, arg::string("name")));
  t.push_back(command("remove_character", C::SignedIn, remove_character_body, arg::string("name")));
  t.push_back(command("screenshot_names", C::Local, screenshot_names_body));
  t.push_back(command("local_characters", C::SignedIn, local_characters_command));
  t.push_back(command("set_nickname", C::SignedIn, set_nickname_body, arg::string("id"),
                      arg::string("name")));
  t.push_back(command("cloud_summary", C::SignedIn, cloud_summary_body));
  t.push_back(command("shots_overview", C::SignedIn, shots_overview_body));
  t.push_back(command("set_shots_filter", C::SignedIn, set_shots_filter_body,
                      arg::strings("events"), arg::strings("characters")));
  t.push_back(command("delete_cloud_shots", C::SignedIn, delete_cloud_shots_body,
                      arg::strings("events"), arg::strings("characters")));
  t.push_back(command("market_local", C::Local, market_local_body));
  t.push_back(command("market_search", C::SignedIn, market_search_body, arg::string_map("query")));
  t.push_back(command("market_get", C::SignedIn, market_get_body, arg::integer("id")));
  t.push_back(command("market_mine", C::SignedIn, market_mine_body));
  t.push_back(command("market_tags", C::SignedIn, market_tags_body));
  t.push_back(command("market_like", C::SignedIn, market_like_body, arg::integer("id"),
                      arg::boolean("on")));
  t.push_back(command("market_attach", C::SignedIn, market_attach_body, arg::integer("id"),
                      arg::boolean("on")));
  t.push_back(command("market_fork", C::SignedIn, market_fork_body, arg::integer("id")));
  t.push_back(command("market_delete", C::SignedIn, market_delete_body, arg::integer("id")));
  t.push_back(command("market_update", C::SignedIn, market_update_body, arg::integer("id"),
                      arg::any("meta")));
  t.push_back(command("market_publish", C::SignedIn, market_publish_body, arg::opt_integer("id"),
                      arg::channel("channel"), arg::any("meta"), arg::pick("pick")));
  t.push_back(command("market_apply", C::WorkLine, market_apply_body, arg::integer("id"),
                      arg::channel("channel"), arg::apply_options("how")));
  t.push_back(command("profiles", C::SignedIn, profiles_body));
  t.push_back(command("use_profile", C::WorkLine, use_profile_body, arg::integer("id")));
  t.push_back(command("new_profile", C::WorkLine, new_profile_body, arg::string("name")));
  t.push_back(command("duplicate_profile", C::SignedIn, duplicate_profile_body, arg::integer("id"),
                      arg::string("name")));
  t.push_back(command("rename_profile", C::SignedIn, rename_profile_body, arg::integer("id"),
                      arg::string("name")));
  t.push_back(command("delete_profile", C::SignedIn, delete_profile_body, arg::integer("id")));
  t.push_back(command("choice", C::SignedIn, choice_body));
  t.push_back(command("set_choice", C::SignedIn, set_choice_body, arg::parts("parts")));
  t.push_back(command("history", C::SignedIn, history_body, arg::channel("channel"),
                      arg::opt_integer("before"), arg::string("lang")));
  t.push_back(command("pin", C::SignedIn, pin_body, arg::integer("id"), arg::boolean("pinned")));
  t.push_back(command("go_back", C::WorkLine, go_back_body, arg::channel("channel"),
                      arg::integer("version")));
  t.push_back(command("undo", C::WorkLine, undo_body, arg::channel("channel")));
  t.push_back(
      command("choose", C::WorkLine, choose_body, arg::channel("channel"), arg::boolean("cloud")));
  return t;
}

}  // namespace orvel::commands
