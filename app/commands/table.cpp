#include "app/commands/table.hpp"

#include "app/commands/account_commands.hpp"
#include "app/commands/account_info_commands.hpp"
#include "app/commands/character_commands.hpp"
#include "app/commands/local_characters.hpp"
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
  return t;
}

}  // namespace orvel::commands
