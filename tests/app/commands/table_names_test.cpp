// The dispatch table holds exactly the page commands of the account,
// backup, profile, screenshot and market families.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/commands/table.hpp"

namespace orvel::commands {
namespace {

TEST(CommandTable, HoldsTheFortyNineCommands) {
  std::vector<std::string> expected{"login",
                                    "register",
                                    "forgot_password",
                                    "reset_password",
                                    "logout",
                                    "change_password",
                                    "change_email",
                                    "me",
                                    "devices",
                                    "revoke_device",
                                    "totp_setup",
                                    "totp_enable",
                                    "totp_disable",
                                    "characters",
                                    "verify_character",
                                    "check_character",
                                    "remove_character",
                                    "local_characters",
                                    "set_nickname",
                                    "screenshot_names",
                                    "choice",
                                    "set_choice",
                                    "history",
                                    "pin",
                                    "profiles",
                                    "duplicate_profile",
                                    "rename_profile",
                                    "delete_profile",
                                    "go_back",
                                    "undo",
                                    "choose",
                                    "use_profile",
                                    "new_profile",
                                    "market_apply",
                                    "cloud_summary",
                                    "shots_overview",
                                    "set_shots_filter",
                                    "delete_cloud_shots",
                                    "market_search",
                                    "market_get",
                                    "market_mine",
                                    "market_tags",
                                    "market_like",
                                    "market_attach",
                                    "market_local",
                                    "market_publish",
                                    "market_update",
                                    "market_fork",
                                    "market_delete"};
  ASSERT_EQ(expected.size(), 49u);
  std::vector<std::string> names;
  for (const auto& c : command_table()) names.emplace_back(c.name);
  std::sort(expected.begin(), expected.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace orvel::commands
