// The bridge's messages, replies, event scripts and notification bodies.
#include "app/shell/bridge_message.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/shell/first_run.hpp"
#include "app/shell/program.hpp"
#include "app/shell/tray_texts.hpp"
#include "core/json/write.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/scoped_env.hpp"

namespace orvel::shell {
namespace {

// The whole file, or none when it cannot be read.
std::optional<std::string> file_text(const std::filesystem::path& p) {
  // Opened as binary so that the text holds the file's bytes as they are. An empty file gives an
  // empty text and not nullopt: copying nothing marks the string stream as failed, but its text
  // can still be read.
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A message is parsed into a variant with one type for each kind. std::get throws when the variant
// holds another type, so a message taken for the wrong kind fails the test at that line.
TEST(BridgeMessage, ReadsTheFiveKindsAndRefusesTheRest) {
  auto invoke =
      parse_bridge_message(R"({"kind":"invoke","name":"set_paused","args":{"paused":true}})");
  ASSERT_TRUE(invoke);
  const auto& i = std::get<InvokeMessage>(*invoke);
  EXPECT_EQ(i.name, "set_paused");
  EXPECT_EQ(json::write(i.args.value), R"({"paused":true})");
  // Arguments left out are read as an empty object, so a command's own check for missing keys sees
  // the same thing in both cases.
  auto no_args = parse_bridge_message(R"({"kind":"invoke","name":"status"})");
  ASSERT_TRUE(no_args);
  EXPECT_EQ(json::write(std::get<InvokeMessage>(*no_args).args.value), "{}");
  // Only a call the page may give up is numbered.
  EXPECT_EQ(std::get<InvokeMessage>(*no_args).id, std::nullopt);
  auto numbered = parse_bridge_message(R"({"kind":"invoke","name":"me","args":{},"id":12})");
  ASSERT_TRUE(numbered);
  EXPECT_EQ(std::get<InvokeMessage>(*numbered).id, 12u);
  auto drop = parse_bridge_message(R"({"kind":"drop","id":12})");
  ASSERT_TRUE(drop);
  EXPECT_EQ(std::get<DropMessage>(*drop).id, 12u);
  auto notify = parse_bridge_message(R"({"kind":"notify","title":"T","body":"B"})");
  ASSERT_TRUE(notify);
  EXPECT_EQ(std::get<NotifyMessage>(*notify).body, "B");
  // This kind carries no fields of its own, so the type held is all there is to check.
  EXPECT_TRUE(std::holds_alternative<PermissionMessage>(
      *parse_bridge_message(R"({"kind":"notify_permission"})")));
  EXPECT_EQ(
      std::get<OpenUrlMessage>(*parse_bridge_message(R"({"kind":"open_url","url":"https://x"})"))
          .url,
      "https://x");
  // One sample for each way to be refused: no JSON or no object, no kind or an unknown one, a
  // field missing or of the wrong type, and text after the object. An id must be a whole number
  // from zero up. Though an invoke may leave it out, a wrong one such as 1.5 refuses the whole
  // message instead of being ignored.
  for (const char* bad :
       {"", "[]", "{}", R"({"kind":"invoke"})", R"({"kind":"invoke","name":1})",
        R"({"kind":"notify","title":"T"})", R"({"kind":"exit"})", R"({"kind":"open_url"})",
        "{\"kind\":\"invoke\",\"name\":\"x\"} x", R"({"kind":"drop"})",
        R"({"kind":"drop","id":-1})", R"({"kind":"drop","id":"3"})",
        R"({"kind":"invoke","name":"x","id":1.5})"})
    EXPECT_FALSE(parse_bridge_message(bad)) << bad;
}

TEST(BridgeMessage, AMessageOverFourMebibytesIsRefusedUnread) {
  // Padded with blanks, both are well-formed messages: only the size differs.
  const std::string body = R"({"kind":"notify_permission"})";
  // The body has 28 characters, so 4194276 blanks bring it to exactly 4194304, the largest size
  // still read. One blank more and the size alone refuses it.
  std::string at_limit = body + std::string(4 * 1024 * 1024 - body.size(), ' ');
  EXPECT_TRUE(parse_bridge_message(at_limit));
  at_limit += ' ';
  auto over = parse_bridge_message(at_limit);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "message too large");
}

TEST(BridgeMessage, RepliesAndEventScripts) {
  // The first argument picks the key, "ok" or "err", and the value under it is written as JSON, so
  // a command without a result still answers with an explicit null.
  EXPECT_EQ(bridge_reply(true, nullptr), R"({"ok":null})");
  EXPECT_EQ(bridge_reply(false, json::Value("Command x not found")),
            R"({"err":"Command x not found"})");
  // The guard in front makes the script do nothing on a page that has not defined window.orvel
  // yet, where a plain call would throw.
  EXPECT_EQ(emit_script("link", json::Value("market/42")),
            R"(window.orvel&&window.orvel.__emit("link","market/42");)");
  EXPECT_EQ(emit_script("close_requested", nullptr),
            R"(window.orvel&&window.orvel.__emit("close_requested",null);)");
  // A payload cannot close the call and run code of its own.
  EXPECT_EQ(emit_script("status", json::Value("\");alert(1);//")),
            R"(window.orvel&&window.orvel.__emit("status","\");alert(1);//");)");
}

TEST(NotificationBody, MarkupIsEscaped) {
  // Each special character is replaced once. An ampersand escaped after the others would turn &lt;
  // into &amp;lt; and fail here.
  EXPECT_EQ(plain_notification_body("<b>Ana & Bob</b> \"it's\""),
            "&lt;b&gt;Ana &amp; Bob&lt;/b&gt; &quot;it&apos;s&quot;");
  EXPECT_EQ(plain_notification_body("plain"), "plain");
}

TEST(StartUp, HiddenFlagIsAWholeElement) {
  using Args = std::vector<std::string>;
  EXPECT_TRUE(hidden_flag(Args{"orvelbackup", "--hidden"}));
  EXPECT_TRUE(hidden_flag(Args{"orvelbackup", "x", "--hidden"}));
  // The flag counts even in the first place, where the program's name usually stands.
  EXPECT_TRUE(hidden_flag(Args{"--hidden"}));
  // Four near misses in one list: other case, a value attached, a single dash and a leading blank.
  // If one of them counted, the whole list would.
  EXPECT_FALSE(hidden_flag(Args{"orvelbackup", "--HIDDEN", "--hidden=1", "-hidden", " --hidden"}));
}

// The rows fix which variable decides. LANGUAGE wins over LANG by its first entry, so "pt_BR:en"
// beats en_US; an empty LANGUAGE is passed over and LANG "pt" decides; LC_ALL es_ES beats LANG
// pt_BR. Case does not matter, and a lone "p" is too short to match.
TEST(StartUp, PortugueseByTheFirstPreferredLanguage) {
  struct Case {
    const char* language;
    const char* lc_all;
    const char* lang;
    bool portuguese;
  } cases[] = {
      {"pt_BR:en", nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "PT_PT.UTF-8", true},
      {nullptr, nullptr, "p", false},
      {nullptr, nullptr, "en_US.UTF-8", false},
      {nullptr, "es_ES", "pt_BR", false},
      {"", nullptr, "pt", true},
      {nullptr, nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    // Keeps a variable that is absent (null, turned into nullopt) apart from one that is empty,
    // which the row with LANGUAGE "" depends on.
    auto opt = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    // All four variables are given in each pass, also those the row leaves out, so the locale of
    // the machine that runs the test cannot decide the result.
    fixtures::ScopedEnv a("LANGUAGE", opt(c.language)), b("LC_ALL", opt(c.lc_all)),
        m("LC_MESSAGES", std::nullopt), l("LANG", opt(c.lang));
    EXPECT_EQ(is_portuguese(), c.portuguese) << (c.lang ? c.lang : "-");
  }
}

TEST(Tray, TextsNameTheNextAction) {
  // The first argument is whether saving is paused now, the second whether the text is Portuguese.
  // The label tells what a click will do, so a paused service reads "Continuar" or "Resume".
  EXPECT_EQ(pause_text(false, true), "Pausar");
  EXPECT_EQ(pause_text(true, true), "Continuar");
  EXPECT_EQ(pause_text(false, false), "Pause");
  EXPECT_EQ(pause_text(true, false), "Resume");
  EXPECT_EQ(tray_texts(true).open, "Abrir o Orvel Backup");
  EXPECT_EQ(tray_texts(false).quit, "Quit");
}

TEST(FirstRun, FolderMadePrivateMarkerFirstEnabledOnce) {
  fixtures::ScratchDir scratch("first-run");
  // The test makes neither "share" nor the folder below it, so the call has to create missing
  // parents too.
  const auto dir = scratch.dir() / "share" / "orvelbackup";
  int enabled = 0;
  EXPECT_TRUE(first_run_autostart(dir, [&] { ++enabled; }));
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the bits for the file type and leaves the permissions: the owner has full
  // access, group and others none.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(file_text(dir / kAutostartMarker).value_or(""), "1");
  // The next start does nothing, whatever the user did meanwhile.
  EXPECT_FALSE(first_run_autostart(dir, [&] { ++enabled; }));
  EXPECT_EQ(enabled, 1);
}

TEST(FirstRun, AMarkerThatCannotBeWrittenEnablesNothing) {
  // A file where the data folder should be: neither the folder nor the
  // marker can be made (even for root), so nothing is enabled, now or later.
  fixtures::ClientFolder scratch("first-run-fail");
  // The path of a plain file is handed over as the data folder.
  const auto dir = scratch.write("orvelbackup", "not a folder");
  int enabled = 0;
  EXPECT_FALSE(first_run_autostart(dir, [&] { ++enabled; }));
  EXPECT_FALSE(first_run_autostart(dir, [&] { ++enabled; }));
  EXPECT_EQ(enabled, 0);
}

}  // namespace
}  // namespace orvel::shell
