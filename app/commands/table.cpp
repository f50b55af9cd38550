/*
 * Builds the list that ties each command name the page can send to the body that answers it, the
 * course that body runs by and the readers for its arguments. The course decides what the body
 * receives: signed_in bodies take a SignedInCall, local ones a LocalCall that works without an
 * account, and work_line requests are answered by the line. The runner picks an executor from a
 * row's lane, and its queued jobs hold a reference to the row itself, so the finished table has to
 * stay in place, unmoved and unresized, while calls can still run.
 */
#include "app/commands/table.hpp"

#include "app/commands/account_commands.hpp"
#include "app/commands/account_info_commands.hpp"
#include "app/commands/character_commands.hpp"
#include "app/commands/choice_commands.hpp"
#include "app/commands/cloud_commands.hpp"
#include "app/commands/frame.hpp"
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
// reading order. The families' bodies live in their own files; each has the
// form its course wants (frame.hpp).
std::vector<Command> command_table() {
  namespace c = course;
  // Readers fill the body's parameters after the call, by position: market_publish reads id,
  // channel, meta and pick in just the order market_publish_body takes them. Swapping two readers
  // of one type, such as "events" and "characters", would still compile and hand over the wrong
  // lists. The quoted keys are the argument names looked up in the page's payload, so renaming one
  // changes what the page must send. An optional reader lets a value be absent: market_publish
  // without an id creates an item. For delete_profile, refuse_first puts the check of the followed
  // profile ahead of the sign-in test.
  return {
      command("login", c::fresh_client, login_body, arg::string("login"), arg::string("password"),
              arg::opt_string("otp")),
      command("register", c::fresh_client, register_body, arg::string("name"), arg::string("email"),
              arg::string("password"), arg::opt_string("invite")),
      command("forgot_password", c::fresh_client, forgot_password_body, arg::string("login"),
              arg::string("lang")),
      command("reset_password", c::fresh_client, reset_password_body, arg::string("login"),
              arg::string("code"), arg::string("password")),
      command("logout", c::logout, logout_body),
      command("me", c::signed_in, me_body),
      command("devices", c::signed_in, devices_body),
      command("revoke_device", c::signed_in, revoke_device_body, arg::integer("id")),
      command("change_password", c::signed_in, change_password_body, arg::string("old"),
              arg::string("new")),
      command("change_email", c::signed_in, change_email_body, arg::string("password"),
              arg::string("email")),
      command("totp_setup", c::signed_in, totp_setup_body),
      command("totp_enable", c::signed_in, totp_enable_body, arg::string("code")),
      command("totp_disable", c::signed_in, totp_disable_body, arg::string("password"),
              arg::string("code")),
      command("characters", c::signed_in, characters_body),
      command("verify_character", c::signed_in, verify_character_body, arg::string("name")),
      command("check_character", c::signed_in, check_character_body, arg::string("name")),
      command("remove_character", c::signed_in, remove_character_body, arg::string("name")),
      command("screenshot_names", c::local, screenshot_names_body),
      command("local_characters", c::signed_in, local_characters_body),
      command("set_nickname", c::signed_in, set_nickname_body, arg::string("id"),
              arg::string("name")),
      command("cloud_summary", c::signed_in, cloud_summary_body),
      command("shots_overview", c::signed_in, shots_overview_body),
      command("set_shots_filter", c::signed_in, set_shots_filter_body, arg::strings("events"),
              arg::strings("characters")),
      command("delete_cloud_shots", c::signed_in, delete_cloud_shots_body, arg::strings("events"),
              arg::strings("characters")),
      // Its character list comes from the server.
      waits_on_a_server(command("market_local", c::local, market_local_body)),
      command("market_search", c::signed_in, market_search_body, arg::string_map("query")),
      command("market_get", c::signed_in, market_get_body, arg::integer("id")),
      command("market_mine", c::signed_in, market_mine_body),
      command("market_tags", c::signed_in, market_tags_body),
      command("market_like", c::signed_in, market_like_body, arg::integer("id"),
              arg::boolean("on")),
      command("market_attach", c::signed_in, market_attach_body, arg::integer("id"),
              arg::boolean("on")),
      command("market_fork", c::signed_in, market_fork_body, arg::integer("id")),
      command("market_delete", c::signed_in, market_delete_body, arg::integer("id")),
      command("market_update", c::signed_in, market_update_body, arg::integer("id"),
              arg::any("meta")),
      command("market_publish", c::signed_in, market_publish_body, arg::opt_integer("id"),
              arg::channel("channel"), arg::any("meta"), arg::pick("pick")),
      command("market_apply", c::work_line, market_apply_body, arg::integer("id"),
              arg::channel("channel"), arg::apply_options("how")),
      command("profiles", c::signed_in, profiles_body),
      command("use_profile", c::work_line, use_profile_body, arg::integer("id")),
      command("new_profile", c::work_line, new_profile_body, arg::string("name")),
      command("duplicate_profile", c::signed_in, duplicate_profile_body, arg::integer("id"),
              arg::string("name")),
      command("rename_profile", c::signed_in, rename_profile_body, arg::integer("id"),
              arg::string("name")),
      command("delete_profile", c::signed_in,
              refuse_first(delete_profile_refusal, delete_profile_body), arg::integer("id")),
      command("choice", c::signed_in, choice_body),
      command("set_choice", c::signed_in, set_choice_body, arg::parts("parts")),
      command("history", c::signed_in, history_body, arg::channel("channel"),
              arg::opt_integer("before"), arg::string("lang")),
      command("pin", c::signed_in, pin_body, arg::integer("id"), arg::boolean("pinned")),
      command("go_back", c::work_line, go_back_body, arg::channel("channel"),
              arg::integer("version")),
      command("undo", c::work_line, undo_body, arg::channel("channel")),
      command("choose", c::work_line, choose_body, arg::channel("channel"), arg::boolean("cloud")),
  };
}

}  // namespace orvel::commands
