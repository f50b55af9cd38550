/*
 * Checks the five key predicates side by side in one table, so that a key moved into or out of one
 * role shows up at once without hiding its other roles.
 */
#include "core/client/options_keys.hpp"

#include <gtest/gtest.h>

using namespace orvel::client;

// Every special key against every role; an ordinary section plays none.
TEST(OptionsKeys, KeyByRole) {
  struct Row {
    std::string_view key;
    // A key may hold several roles: news is unhashed, always local, no section and personal. News
    // with a capital holds none, because keys are compared exactly.
    bool unhashed, never_stored, always_local, not_section, personal;
  };
  const Row rows[] = {
      {"deviceCookieOptions", true, true, false, true, true},
      {"clientWindowOptions", true, false, true, true, true},
      {"news", true, false, true, true, true},
      {"survey", true, false, true, true, true},
      {"hotkeyOptions", false, false, false, true, false},
      {"options", false, false, false, true, false},
      {"pinnedCharacters", false, false, false, false, true},
      {"whiteBlacklistOptions", false, false, false, false, true},
      {"chatOptions", false, false, false, false, false},
      {"News", false, false, false, false, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(is_unhashed_key(r.key), r.unhashed) << r.key;
    EXPECT_EQ(is_never_stored_key(r.key), r.never_stored) << r.key;
    EXPECT_EQ(is_always_local_key(r.key), r.always_local) << r.key;
    EXPECT_EQ(is_not_section_key(r.key), r.not_section) << r.key;
    EXPECT_EQ(is_personal_key(r.key), r.personal) << r.key;
  }
}
