// The one command table as the program builds it: the page commands' rows
// with the shell's added to them. The name lists are the program's published command list.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/commands/runner.hpp"
#include "app/commands/table.hpp"
#include "app/shell/dispatcher.hpp"
#include "tests/fixtures/no_desktop.hpp"
#include "tests/fixtures/page_call.hpp"

namespace orvel::commands {
namespace {

// The application's own commands, which the shell answers.
const std::set<std::string> kApplication = {
    "status",       "settings",      "save_now",         "set_paused",   "set_device_name",
    "set_lang",     "set_theme",     "set_close_action", "autostart",    "app_version",
    "quit",         "tray_info",     "save_text",        "close_window", "take_link",
    "update_check", "update_install"};

// Both sides are sorted before they are compared, so the order of the rows is free, but a missing,
// an extra or a renamed command fails. A command added to command_table() needs its name here and
// the count below raised.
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
  // Checks the list itself: if a name went from both the list and the table, the comparison
  // further down would still hold, and this count is what fails.
  ASSERT_EQ(expected.size(), 49u);
  std::vector<std::string> names;
  // Gathered in a vector and not a set, so a name that stands twice in the table stays twice and
  // breaks the equality.
  for (const auto& c : command_table()) names.emplace_back(c.name);
  std::sort(expected.begin(), expected.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
}

// The table of the program: the page commands' rows, the shell's added.
struct Program {
  // A runner with no service behind it, so the page commands answer with a state refusal. It
  // stands before the dispatcher, as do the app, the links and the desktop: members are built in
  // the order they are declared, and the dispatcher's initializer takes all four. On the way out
  // the dispatcher goes first.
  PooledRunner runner{nullptr};
  shell::App app;
  shell::Links links;
  fixtures::NoDesktop desktop;
  // The null pointer stands where the updater would go. The last argument runs posted work at once
  // on the thread that posts it, so these tests need no main loop.
  shell::Dispatcher dispatcher{
      {app, links, desktop, nullptr}, command_table(), runner, [](std::function<void()> f) {
        f();
      }};
};

TEST(CommandTable, TheProgramsTableHoldsTheApplicationsAndTheFamiliesCommands) {
  Program p;
  std::set<std::string> names, families;
  // The expected names come from a second call of command_table(), so a new page command needs no
  // change in this test; a new shell command does need one in kApplication.
  for (const auto& c : command_table()) families.emplace(c.name);
  for (const auto& row : p.dispatcher.table().rows())
    EXPECT_TRUE(names.emplace(row.name).second) << "twice: " << row.name;
  std::set<std::string> expected = families;
  expected.insert(kApplication.begin(), kApplication.end());
  EXPECT_EQ(names, expected);
  // A set hides a name that both sides hold, so the sizes are added up as well: 49 page commands
  // and 17 of the application must give 66 different names.
  EXPECT_EQ(expected.size(), families.size() + kApplication.size());
}

TEST(CommandTable, EveryRowIsReachedByItsNameAndNoOtherSpelling) {
  Program p;
  const Table& table = p.dispatcher.table();
  for (const auto& row : table.rows()) {
    // Compares addresses, not names: the lookup must lead to this very row of the table and not to
    // an equal one elsewhere.
    EXPECT_EQ(table.find(row.name), &row) << row.name;
    const std::string name(row.name);
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // For "pin" the spellings are "PIN", "pin ", " pin", "pi" and "pinn". A new command whose name
    // is another one's with the last letter cut or doubled would fail here, though the table
    // itself were right.
    for (const std::string& other :
         {upper, name + " ", " " + name, name.substr(0, name.size() - 1), name + name.back()})
      EXPECT_FALSE(table.find(other)) << other;
    // The families' rows answer through the page commands, which have no
    // service yet: the refusal names the row the name reached.
    if (!kApplication.contains(name)) {
      // No arguments are given, not even to commands that need some, such as rename_profile with
      // its id. The state refusal must therefore come before any complaint about a missing key.
      auto a = fixtures::page_call(p.dispatcher, name);
      EXPECT_EQ(a.kind, Answer::Kind::Refusal) << name;
      EXPECT_EQ(a.value, json::Value(state_refusal("state", name))) << name;
    }
  }
  EXPECT_FALSE(table.find(""));
}

}  // namespace
}  // namespace orvel::commands
