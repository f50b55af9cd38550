#include "service/token_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "platform/credential_store.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/service/test_support.hpp"

using namespace orvel;
using namespace orvel::service;
using namespace orvel::service::testing;
using fixtures::ScratchDir;

namespace {

constexpr uid_t kOtherUser = 65534;

std::optional<std::string> stored_secret(std::string_view account) {
  return platform::credential_read({"orvelbackup", std::string(account)});
}

}  // namespace

TEST(TokenForm, Table) {
  struct Case {
    std::string text;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {"ovb_abc", "ovb_abc"},
      {"ovb_abc\n", "ovb_abc"},
      {"  ovb_x \r\n", "ovb_x"},
      {"ovb_", "ovb_"},
      {"ovb", std::nullopt},
      {"abc_ovb_1", std::nullopt},
      {"OVB_1", std::nullopt},
      {"", std::nullopt},
      {"\xff"
       "ovb_",
       std::nullopt},
      {"ovb_\xff", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(token_of_expected_form(c.text), c.token) << c.text;
}

TEST(TokenEntry, AccountIsTheLowerCasedName) {
  EXPECT_EQ(credential_entry("Sky PÃO")->account, "sky pão");
  EXPECT_EQ(credential_entry("Sky PÃO")->service, "orvelbackup");
  EXPECT_EQ(credential_entry("ANA")->account, credential_entry("ana")->account);
  EXPECT_FALSE(credential_entry(""));
  EXPECT_FALSE(credential_entry("\xff"));
}

// Without the secret store the token lives in a file only this user can
// read: folder 0700, file 0600, written whole, read back trimmed.
TEST(TokenFile, RoundTripAndProtection) {
  ScratchDir dir("token");
  const auto data = dir.dir() / "data";
  save_token(data, "Ana", "ovb_secret", false);
  EXPECT_EQ(slurp(data / "token"), "ovb_secret");
  EXPECT_EQ(mode_of(data / "token"), 0600u);
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(load_token(data, "ana", false), "ovb_secret");

  put(data / "token", "ovb_typed\n");
  EXPECT_EQ(load_token(data, "Ana", false), "ovb_typed");
  for (std::string bad : {"xyz_123", "ovb", "", "  \n"}) {
    put(data / "token", bad);
    EXPECT_FALSE(load_token(data, "Ana", false)) << bad;
  }

  // A link in the file's place is not followed, even to a good token.
  put(dir.dir() / "elsewhere", "ovb_planted");
  std::filesystem::remove(data / "token");
  std::filesystem::create_symlink(dir.dir() / "elsewhere", data / "token");
  EXPECT_FALSE(load_token(data, "Ana", false));
  // Saving replaces the link itself and leaves its target alone.
  save_token(data, "Ana", "ovb_new", false);
  EXPECT_FALSE(std::filesystem::is_symlink(data / "token"));
  EXPECT_EQ(slurp(dir.dir() / "elsewhere"), "ovb_planted");
  EXPECT_EQ(load_token(data, "Ana", false), "ovb_new");

  delete_token(data, "Ana", false);
  EXPECT_FALSE(std::filesystem::exists(data / "token"));
  delete_token(data, "Ana", false);  // nothing there: still fine
}

// As ssh does with private keys: a token file others can read, or one in a
// folder others can write to, is not used; the next save makes both private.
TEST(TokenFile, OpenToOthersIsNotUsed) {
  ScratchDir dir("token-open");
  const auto data = dir.dir() / "data";
  struct Case {
    std::filesystem::perms file, folder;
    bool used;
  };
  using enum std::filesystem::perms;
  const Case cases[] = {
      {owner_read | owner_write, owner_all, true},
      {owner_read | owner_write, owner_all | group_read | group_exec | others_read | others_exec,
       true},
      {owner_read | owner_write | group_read | others_read, owner_all, false},  // 0644
      {owner_read | owner_write | group_read | group_write, owner_all, false},  // 0660
      {owner_read | owner_write | group_read | group_write | others_read | others_write, owner_all,
       false},                                                                    // 0666
      {owner_read | owner_write | others_read, owner_all, false},                 // 0604
      {owner_read | owner_write, all, false},                                     // folder 0777
      {owner_read | owner_write, owner_all | group_all, false},                   // folder 0770
      {owner_read | owner_write, owner_all | others_write | others_exec, false},  // folder 0703
  };
  for (const auto& c : cases) {
    save_token(data, "Ana", "ovb_secret", false);
    std::filesystem::permissions(data / "token", c.file);
    std::filesystem::permissions(data, c.folder);
    auto loaded = load_token(data, "Ana", false);
    EXPECT_EQ(loaded.has_value(), c.used)
        << std::oct << static_cast<unsigned>(c.file) << " " << static_cast<unsigned>(c.folder);
    // Signing in again writes the token privately, in a folder made private.
    save_token(data, "Ana", "ovb_again", false);
    EXPECT_EQ(mode_of(data / "token"), 0600u);
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(load_token(data, "Ana", false), "ovb_again");
  }
}

TEST(TokenFile, AnEmptyTokenIsNeverStored) {
  ScratchDir dir("token-empty");
  save_token(dir.dir(), "Ana", "ovb_old", false);
  save_token(dir.dir(), "Ana", "", false);
  EXPECT_FALSE(std::filesystem::exists(dir.dir() / "token"));
  EXPECT_FALSE(load_token(dir.dir(), "Ana", false));
}

TEST(TokenFile, AnotherUsersFileOrFolderIsNotTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  ScratchDir dir("token-owner");
  const auto data = dir.dir() / "data";
  save_token(data, "Ana", "ovb_secret", false);
  ASSERT_EQ(::chown((data / "token").c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_FALSE(load_token(data, "Ana", false));
  ASSERT_EQ(::chown((data / "token").c_str(), 0, 0), 0);
  ASSERT_EQ(load_token(data, "Ana", false), "ovb_secret");
  ASSERT_EQ(::chown(data.c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_FALSE(load_token(data, "Ana", false));
  // Nor is a token written into such a folder.
  save_token(data, "Ana", "ovb_other", false);
  ASSERT_EQ(::chown(data.c_str(), 0, 0), 0);
  EXPECT_EQ(load_token(data, "Ana", false), "ovb_secret");
}

// The tests below run under with_secret_service.sh (ctest runs them there).
TEST(SecretService, RoundTripWithCaseFoldedAccounts) {
  if (secret_service_state() != "unlocked") GTEST_SKIP() << "needs an unlocked Secret Service";
  ScratchDir dir("secret");
  const auto data = dir.dir();
  put(data / "token", "ovb_leftover");
  save_token(data, "Sky PÃO", "ovb_kept", true);
  EXPECT_EQ(stored_secret("sky pão"), "ovb_kept");
  EXPECT_FALSE(std::filesystem::exists(data / "token"));  // the store took it
  EXPECT_EQ(load_token(data, "sky pão", true), "ovb_kept");
  EXPECT_EQ(load_token(data, "SKY PÃO", true), "ovb_kept");

  // The store's entry wins; a file beside it is not read.
  put(data / "token", "ovb_leftover");
  EXPECT_EQ(load_token(data, "Sky PÃO", true), "ovb_kept");
  // The store's secret is taken exactly as stored.
  save_token(data, "bob", " not-a-prefix ", true);
  EXPECT_EQ(load_token(data, "Bob", true), " not-a-prefix ");

  save_token(data, "Sky Pão", "ovb_replaced", true);
  EXPECT_EQ(stored_secret("sky pão"), "ovb_replaced");
  put(data / "token", "ovb_leftover");
  delete_token(data, "SKY PÃO", true);
  EXPECT_FALSE(stored_secret("sky pão"));
  EXPECT_FALSE(std::filesystem::exists(data / "token"));
  EXPECT_FALSE(load_token(data, "Sky Pão", true));
  EXPECT_EQ(stored_secret("bob"), " not-a-prefix ");
  delete_token(data, "bob", true);

  // An empty token is not stored, and takes the user's old one away.
  save_token(data, "carla", "ovb_c", true);
  save_token(data, "carla", "", true);
  EXPECT_FALSE(stored_secret("carla"));
}

// A locked collection (using it would ask for the password) or no Secret
// Service at all: the token goes to the protected file instead.
TEST(SecretService, UnavailableStoreFallsBackToTheFile) {
  const auto state = secret_service_state();
  if (state != "locked" && state != "absent") GTEST_SKIP() << "needs a locked or absent store";
  ScratchDir dir("secret-fallback");
  const auto data = dir.dir() / "data";
  save_token(data, "Ana", "ovb_file", true);
  EXPECT_EQ(slurp(data / "token"), "ovb_file");
  EXPECT_EQ(mode_of(data / "token"), 0600u);
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_FALSE(stored_secret("ana"));
  EXPECT_EQ(load_token(data, "ANA", true), "ovb_file");
  delete_token(data, "Ana", true);
  EXPECT_FALSE(std::filesystem::exists(data / "token"));
}

// A store that holds its name on the bus but never answers is given up at
// the time limit instead of holding the caller (start-up, a sign-in).
TEST(SecretService, AStoreThatNeverAnswersIsGivenUp) {
  if (secret_service_state() != "stopped") GTEST_SKIP() << "needs a stopped Secret Service";
  using namespace std::chrono;
  const platform::CredentialKey key{"orvelbackup", "ana"};
  const auto start = steady_clock::now();
  EXPECT_FALSE(platform::credential_read(key, milliseconds(200)));
  EXPECT_FALSE(platform::credential_write(key, "label", "ovb_x", milliseconds(200)));
  EXPECT_FALSE(platform::credential_delete(key, milliseconds(200)));
  EXPECT_LT(steady_clock::now() - start, seconds(5));
}
