/*
 * Checks how settings are read, normalised and saved, and that a file the reader refuses is not
 * lost. read_settings turns text into settings or refuses it whole; load_settings adds the
 * defaults and the server override from the environment; save_settings writes the pretty text and
 * first keeps an unreadable file as settings.json.bad. The last tests count the file operations of
 * one such save, then repeat it with a full disk or a crash at each operation in turn. The order
 * inside save_settings is thus part of what is tested.
 */
#include "service/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/file_layer.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/scoped_env.hpp"
#include "tests/service/test_support.hpp"

using namespace orvel;
using namespace orvel::service;
using fixtures::ScopedEnv;
using fixtures::ScratchDir;

using service::testing::put;
using service::testing::slurp;

TEST(SettingsRead, Rules) {
  const Settings d = default_settings();
  struct Case {
    std::string text;
    bool readable;
    // Left null where only acceptance or refusal matters.
    std::function<void(const Settings&)> check = nullptr;
  };
  // An object may leave keys out and carry unknown ones, but a repeated known key refuses the
  // whole text. Types are strict: null is fine for user but not for server or paused, and 0 is not
  // a bool. A profile must be written as an integer that fits 64 signed bits, so 1e2 is refused
  // although it equals 100, and 9223372036854775808 is one too large. White space may surround the
  // value; a byte order mark or further text may not.
  const Case cases[] = {
      {"{}", true, [&](const Settings& s) { EXPECT_EQ(settings_to_json(s), settings_to_json(d)); }},
      {R"({"user":"ana","extra":{"a":[1,2,{"b":null}]}})", true,
       [&](const Settings& s) {
         EXPECT_EQ(s.user, "ana");
         EXPECT_EQ(s.server, d.server);
         EXPECT_EQ(s.device_name, d.device_name);
       }},
      {R"({"user":null,"theme":"purple","close_action":"TRAY"})", true,
       [](const Settings& s) {
         EXPECT_FALSE(s.user);
         EXPECT_EQ(s.theme, "purple");  // only the setters normalise
         EXPECT_EQ(s.close_action, "TRAY");
       }},
      {R"({"server":"http://127.0.0.1:1"})", true,
       [&](const Settings& s) { EXPECT_EQ(s.device_name, d.device_name); }},
      {" \t\r\n{\"profile\":-7}\n", true, [](const Settings& s) { EXPECT_EQ(s.profile, -7); }},
      {R"({"profile":9223372036854775807})", true,
       [](const Settings& s) { EXPECT_EQ(s.profile, INT64_MAX); }},
      {R"(["https://x", "bob", "pc", true])", true,
       [](const Settings& s) {
         // An array fills the fields by position, in the order the file lists them: server, user,
         // device_name, paused, lang, profile, close_action, theme. Places left out keep their
         // defaults, as theme does here.
         EXPECT_EQ(s.server, "https://x");
         EXPECT_EQ(s.user, "bob");
         EXPECT_EQ(s.device_name, "pc");
         EXPECT_TRUE(s.paused);
         EXPECT_EQ(s.theme, "system");
       }},
      {R"(["s",null,"d",false,"pt",3,"tray","dark"])", true,
       [](const Settings& s) {
         // All eight places are given. A ninth element, as in a later case, refuses the text.
         EXPECT_EQ(s.lang, "pt");
         EXPECT_EQ(s.profile, 3);
         EXPECT_EQ(s.close_action, "tray");
       }},
      {"[]", true, nullptr},
      {R"(["s",null,"d",false,"pt",3,"tray","dark",1])", false},
      {R"({"paused":true,"paused":false})", false},
      {R"({"paused":null})", false},
      {R"({"server":null})", false},
      {R"({"theme":1})", false},
      {R"({"user":5})", false},
      {R"({"profile":1.5})", false},
      {R"({"profile":1e2})", false},
      {R"({"profile":9223372036854775808})", false},
      {R"({"profile":"3"})", false},
      {R"({"paused":0})", false},
      {R"({} {})", false},
      {R"({}x)", false},
      {"\xEF\xBB\xBF{}", false},
      {R"("text")", false},
      {"3", false},
      {"null", false},
      {"", false},
      {R"({"extra":[1,})", false},
      {R"({"Paused":true,"USER":"x"})", true,
       [](const Settings& s) {
         // Keys match by exact case, so "Paused" and "USER" count as unknown keys and are ignored.
         EXPECT_FALSE(s.paused);
         EXPECT_FALSE(s.user);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = read_settings(c.text);
    // An assert, so the first case with the wrong verdict ends the table; the trace above names
    // its text.
    ASSERT_EQ(s.has_value(), c.readable);
    if (s && c.check) c.check(*s);
  }
}

TEST(SettingsWrite, PrettyFileAndCompactAnswer) {
  Settings s;
  s.server = "https://sync.example";
  s.user = "Sky Pão";
  s.device_name = "pc \"1\"\\";
  s.paused = true;
  s.profile = -12;
  // Unset values are written as null, non-ASCII letters stay as they are, and no newline follows
  // the closing brace. Changing the field order here would also change the meaning of the array
  // form that read_settings accepts.
  EXPECT_EQ(settings_file_text(s),
            "{\n"
            "  \"server\": \"https://sync.example\",\n"
            "  \"user\": \"Sky Pão\",\n"
            "  \"device_name\": \"pc \\\"1\\\"\\\\\",\n"
            "  \"paused\": true,\n"
            "  \"lang\": null,\n"
            "  \"profile\": -12,\n"
            "  \"close_action\": \"ask\",\n"
            "  \"theme\": \"system\"\n"
            "}");
  EXPECT_EQ(settings_to_json(s),
            R"({"server":"https://sync.example","user":"Sky Pão","device_name":"pc \"1\"\\",)"
            R"("paused":true,"lang":null,"profile":-12,"close_action":"ask","theme":"system"})");
  // Round trip: the pretty text must read back to the same settings. If it were refused, the
  // result would hold no value and the comparison would fail.
  EXPECT_EQ(read_settings(settings_file_text(s)).transform(settings_to_json), settings_to_json(s));
}

TEST(SettingsFile, LoadSaveAndServerOverride) {
  ScratchDir dir("settings");
  const auto data = dir.dir() / "data";
  {
    ScopedEnv server("ORVELBACKUP_SERVER", std::nullopt);
    Settings s = load_settings(data);  // no file: defaults, nothing written
    EXPECT_EQ(s.server, kDefaultServer);
    EXPECT_FALSE(std::filesystem::exists(data));
  }
  put(data / "settings.json", R"({"user":"ana","unknown":1,"server":"https://file"})");
  {
    // An empty variable counts as not set, so the file's server stands.
    ScopedEnv server("ORVELBACKUP_SERVER", "");
    EXPECT_EQ(load_settings(data).server, "https://file");
  }
  ScopedEnv server("ORVELBACKUP_SERVER", "http://127.0.0.1:9 ");
  Settings s = load_settings(data);
  EXPECT_EQ(s.server, "http://127.0.0.1:9 ");  // unchanged, not trimmed
  EXPECT_EQ(s.user, "ana");
  save_settings(s, data);
  EXPECT_EQ(slurp(data / "settings.json"), settings_file_text(s));  // unknown key dropped
  EXPECT_FALSE(std::filesystem::exists(data / "settings.json.tmp"));
  // The old file was readable despite its unknown key, so no copy of it is kept aside.
  EXPECT_FALSE(std::filesystem::exists(data / "settings.json.bad"));
  // A data folder the first save creates is this user's only.
  const auto fresh = dir.dir() / "fresh" / "orvelbackup";
  save_settings(s, fresh);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // The mask strips the file type bits, leaving the permissions: full access for the owner, none
  // for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(load_settings(fresh).user, "ana");
}

// A file the rules refuse gives the defaults; the first save keeps it aside
// so the user's choices in it can still be recovered.
TEST(SettingsFile, MalformedFileIsKeptBeforeTheFirstSave) {
  ScratchDir dir("settings-bad");
  const auto data = dir.dir();
  // Well-formed JSON except that paused appears twice, which the reader refuses.
  const std::string broken = R"({"user":"ana","paused":true,"paused":false})";
  put(data / "settings.json", broken);
  ScopedEnv server("ORVELBACKUP_SERVER", std::nullopt);
  Settings s = load_settings(data);
  // Nothing is salvaged from a refused file: the user is gone although the text names one.
  EXPECT_FALSE(s.user);
  s.theme = "dark";
  save_settings(s, data);
  EXPECT_EQ(slurp(data / "settings.json.bad"), broken);
  EXPECT_EQ(slurp(data / "settings.json"), settings_file_text(s));
  // A later save over a good file leaves the kept copy alone.
  s.theme = "light";
  // The file on disk is now readable, so this save has nothing to keep aside. Replacing the copy
  // here would destroy the only text that still holds the user's choices.
  save_settings(s, data);
  EXPECT_EQ(slurp(data / "settings.json.bad"), broken);
  EXPECT_EQ(load_settings(data).theme, "light");
}

TEST(SettingsSetters, Normalising) {
  struct Case {
    std::string in, out;
  };
  // Control characters are removed, including DEL and the two-byte U+0085, and the length limit is
  // 60 characters. The cut comes before the trim: 5 spaces and 60 letters are cut to 5 and 55,
  // then trimmed to 55. The literals are split after hex escapes because a following "d" or "e"
  // would be read as another hex digit.
  const Case names[] = {
      {"  my pc\t ", "my pc"},
      {"a\tb\nc\x7f"
       "d\xc2\x85"
       "e",
       "abcde"},
      {std::string(70, 'x'), std::string(60, 'x')},
      {std::string(5, ' ') + std::string(60, 'y'), std::string(55, 'y')},  // cut, then trimmed
      {"\xc3\xa3" + std::string(69, 'a'),
       "\xc3\xa3" + std::string(59, 'a')},  // characters, not bytes
      {"   ", ""},
      {"\t\n\x01", ""},
      {"", ""},
  };
  for (const auto& c : names) EXPECT_EQ(clean_device_name(c.in), c.out) << c.in;
  EXPECT_EQ(normal_close_action("tray"), "tray");
  EXPECT_EQ(normal_close_action("quit"), "quit");
  // Only the exact lower-case words are accepted; other text falls back to the default instead of
  // being lowered.
  EXPECT_EQ(normal_close_action("Tray"), "ask");
  EXPECT_EQ(normal_close_action(""), "ask");
  EXPECT_EQ(normal_theme("dark"), "dark");
  EXPECT_EQ(normal_theme("light"), "light");
  EXPECT_EQ(normal_theme("DARK"), "system");
}

TEST(SettingsDefaults, ComputerName) {
  Settings d = default_settings();
  EXPECT_FALSE(d.device_name.empty());
  EXPECT_EQ(d.device_name, computer_name());
  EXPECT_EQ(d.close_action, "ask");
  EXPECT_EQ(d.theme, "system");
  EXPECT_FALSE(d.paused || d.user || d.lang || d.profile);
  EXPECT_TRUE(d.server.starts_with("https://"));
}

namespace {

// The user's unreadable file survives: still in place, or kept aside whole.
void expect_broken_file_kept(const std::filesystem::path& data, const std::string& broken,
                             std::uint64_t at) {
  bool in_place = slurp(data / "settings.json") == broken;
  bool kept = std::filesystem::exists(data / "settings.json.bad") &&
              slurp(data / "settings.json.bad") == broken;
  EXPECT_TRUE(in_place || kept) << "step " << at;
  // If the broken file was replaced, its successor must be complete. Empty or half-written text
  // would not read, so the save may not leave such a state at any step.
  if (!in_place) {
    EXPECT_TRUE(read_settings(slurp(data / "settings.json"))) << "step " << at;
  }
}

// Runs the save once without a fault to learn how many file operations it makes; the callers use
// that number as the end of their loops. It leaves a settings.json.bad behind.
std::uint64_t steps_of_first_save(const std::filesystem::path& data, const std::string& broken) {
  put(data / "settings.json", broken);
  platform::clear_fault_plan();
  save_settings(default_settings(), data);
  return platform::file_layer_calls();
}

// The number given for theme makes the reader refuse the text, user name included.
const std::string kBroken = R"({"user":"ana","theme":7})";

}  // namespace

// A full disk at each step of the first save over an unreadable file.
TEST(SettingsFile, AFailedStepNeverLosesTheUnreadableFile) {
  ScratchDir dir("settings-faults");
  const auto data = dir.dir();
  const auto steps = steps_of_first_save(data, kBroken);
  // Guards the loop below: with too low a count it would pass while testing few steps or none.
  ASSERT_GE(steps, 8u);  // two durable writes
  for (std::uint64_t at = 1; at <= steps; ++at) {
    // Each round must start as the first save did, with the broken file in place and no kept copy.
    // Otherwise a later round would save over a good file and skip the steps under test.
    std::filesystem::remove(data / "settings.json.bad");
    put(data / "settings.json", kBroken);
    platform::set_fault_plan({.at = at, .error = ENOSPC});
    save_settings(default_settings(), data);
    // The plan is lifted before checking, so that it cannot affect the check or the next round's
    // setup.
    platform::clear_fault_plan();
    expect_broken_file_kept(data, kBroken, at);
  }
}

TEST(SettingsFileDeathTest, ACrashAtAnyStepNeverLosesTheUnreadableFile) {
  // This style runs the test binary anew for each child, which goes through this test again up to
  // the statement it has to execute.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir("settings-crash");
  const auto data = dir.dir();
  const auto steps = steps_of_first_save(data, kBroken);
  for (std::uint64_t at = 1; at <= steps; ++at) {
    std::filesystem::remove(data / "settings.json.bad");
    put(data / "settings.json", kBroken);
    // The child must die inside save_settings with the crash code. If the planned step is never
    // reached, it ends with 0 and the expectation fails.
    EXPECT_EXIT(
        {
          platform::set_fault_plan({.at = at, .crash = true});
          save_settings(default_settings(), data);
          ::_exit(0);
        },
        ::testing::ExitedWithCode(platform::kCrashExitCode), "");
    expect_broken_file_kept(data, kBroken, at);
  }
}
