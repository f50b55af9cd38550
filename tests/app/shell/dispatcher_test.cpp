// The command frame: names, argument refusals, the shell's own commands, and
// answers handed back on the main loop.
#include "app/shell/dispatcher.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/shell/close_policy.hpp"
#include "app/shell/main_loop.hpp"
#include "core/json/write.hpp"
#include "tests/fixtures/json_text.hpp"
#include "tests/fixtures/page_call.hpp"
#include "tests/fixtures/scoped_env.hpp"

namespace orvel::shell {
namespace {

using commands::Answer;
using fixtures::P;

// Records what the commands ask of the service, in order.
class FakeService : public ServicePort {
 public:
  // The comma operator records the call first and then returns the value on its right. paused()
  // and close_action() below record nothing, so reading them leaves no trace in the lists the
  // tests compare.
  json::Value status() override { return note("status"), P(R"({"signed_in":false})"); }
  json::Value settings() override { return note("settings"), P(R"({"server":"x"})"); }
  bool paused() override { return paused_value; }
  std::string close_action() override { return close_value; }
  void save_now() override { note("save_now"); }
  void stop() override { note("stop"); }
  // The value is kept as well as noted, because toggle_pause reads it back through paused() to
  // choose the next state.
  void set_paused(bool p) override {
    paused_value = p;
    note(p ? "set_paused true" : "set_paused false");
  }
  void set_device_name(const std::string& n) override { note("set_device_name " + n); }
  // The quotes tell an empty language from none: "" is noted as set_lang "" and nullopt as
  // set_lang none.
  void set_lang(const std::optional<std::string>& l) override {
    note(l ? "set_lang \"" + *l + "\"" : "set_lang none");
  }
  void set_theme(const std::string& t) override { note("set_theme " + t); }
  void set_close_action(const std::string& a) override { note("set_close_action " + a); }

  bool paused_value = false;
  std::string close_value = "ask";
  std::vector<std::string> calls;
  std::mutex mutex;
  // Takes the lock so that commands running on different threads can record at the same time.
  void note(std::string s) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(s));
  }
};

class FakeActions : public ShellActions {
 public:
  void show_window() override { note("show"); }
  void hide_window() override { note("hide"); }
  void set_pause_text(bool p) override { note(p ? "pause_text paused" : "pause_text running"); }
  // Only the event's name is noted; the payload is dropped.
  void emit(std::string_view e, const json::Value&) override { note("emit " + std::string(e)); }
  void exit(int status) override { note("exit " + std::to_string(status)); }
  // The attempt is noted before the refusal is decided, so a refused change shows in `calls` while
  // `enabled` keeps its old value.
  std::expected<void, std::string> set_autostart(bool on) override {
    note(on ? "autostart on" : "autostart off");
    if (refuse) return std::unexpected(std::string("Permission denied"));
    enabled = on;
    return {};
  }
  std::expected<bool, std::string> autostart_enabled() override { return enabled; }
  bool tray_visible() override { return false; }
  void notify(const std::string& title, const std::string& body) override {
    note("notify " + title + ": " + body);
  }
  void restart(const std::filesystem::path& program) override {
    note("restart " + program.string());
  }
  void set_theme(const std::string& theme) override { note("theme " + theme); }

  bool refuse = false;
  bool enabled = false;
  std::vector<std::string> calls;
  void note(std::string s) { calls.push_back(std::move(s)); }
};

// Page commands outside the shell: each answers its own name, except that
// "me" throws.
std::vector<commands::Command> families() {
  // The lambdas below keep the name as a bare pointer. That holds because the names are string
  // literals, which outlive the rows.
  std::vector<commands::Command> rows;
  for (const char* name : {"login", "devices", "logout"})
    rows.push_back(commands::command(name, commands::course::shell,
                                     [name]() -> commands::Result { return std::string(name); }));
  rows.push_back(commands::command("me", commands::course::shell, []() -> commands::Result {
    throw std::runtime_error("body failed");
  }));
  return rows;
}

// Every call runs as the program's executor runs it, in place here.
class InPlace : public commands::Runner {
 public:
  commands::Drop start(const commands::Command& row, commands::Payload args,
                       commands::Reply done) override {
    // The row has already been run when start returns, so an empty Drop is handed back.
    commands::run_here(row, std::move(args), std::move(done));
    return nullptr;
  }
};

// Used as the poster where a test runs no main loop: the work is done before the call returns, so
// its effects can be checked on the next line.
void in_place(std::function<void()> work) { work(); }

// Records what save_text and the update commands are asked, and answers as
// told.
class FakeUpdates : public UpdatePort {
 public:
  std::expected<std::string, service::UiError> save_text(const std::string& name,
                                                         const std::string& content) override {
    // Noted before the outcome is chosen, here and in the two methods below, so `calls` counts
    // failed requests too. The name "full" is what selects the failure.
    calls.push_back("save_text " + name + " " + content);
    if (name == "full")
      return std::unexpected(service::UiError{"local", "No space left on device"});
    return "/home/u/Downloads/" + name;
  }
  std::expected<json::Value, service::UiError> update_check() override {
    calls.push_back("update_check");
    if (fail) return std::unexpected(service::UiError{"update", "no route"});
    return P(R"({"version":"0.2.0","notes":null})");
  }
  std::expected<json::Value, service::UiError> update_install(
      const std::function<void()>& stop_service, const Restart& restart) override {
    calls.push_back("update_install");
    // A failed install returns before either callback is used, so the service is neither stopped
    // nor the program restarted. On success the stop comes first.
    if (fail) return std::unexpected(service::UiError{"update", "no route"});
    stop_service();
    restart("/apps/Orvel.AppImage");
    return json::Value(nullptr);
  }
  bool fail = false;
  std::vector<std::string> calls;
};

// The dispatcher over the shell's rows and the stand-ins; answers are
// carried by `post`, in place unless a test runs the main loop.
struct Frame {
  // The poster is the only thing a test chooses. The dispatcher is given the other members, so it
  // must stay declared last, after they have been built.
  explicit Frame(MainPoster post = in_place)
      : dispatcher({app, links, actions, &updates}, families(), runner, std::move(post)) {}

  std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
  // Shares the fake with `service` above. A test can reset app.service to take the service away
  // from the commands and still read the fake through the frame.
  App app{service};
  Links links;
  FakeActions actions;
  FakeUpdates updates;
  InPlace runner;
  Dispatcher dispatcher;

  Answer run(std::string_view name, std::string_view args = "{}") {
    return fixtures::page_call(dispatcher, name, args);
  }
};

std::string text(const Answer& a) { return json::write(a.value); }

// The text with a failed task's number, which differs from run to run, as N.
std::string text_of_task(const Answer& a) {
  // For a detail of "task 17 failed: body failed" the match starts at the quote before "task". Six
  // characters further on stands the 1, and the next blank ends the number, which gives "task N
  // failed: body failed". Other kinds of answer are returned unchanged, since such words there
  // would be the command's own text.
  std::string t = text(a);
  const auto at = t.find("\"task ");
  if (a.kind != Answer::Kind::Failure || at == std::string::npos) return t;
  const auto end = t.find(' ', at + 6);
  return t.replace(at + 6, end - (at + 6), "N");
}

TEST(CommandNames, TheShellsRowsAreMatchedExactly) {
  Frame f;
  const auto& rows = f.dispatcher.table().rows();
  for (const auto& row : rows) {
    const commands::Command* found = f.dispatcher.table().find(row.name);
    ASSERT_TRUE(found) << row.name;
    EXPECT_EQ(found, &row) << row.name;
  }
  // Near misses in case, blanks, length and word separator, and bare prefixes of command names:
  // the lookup neither trims nor completes what it is given.
  for (const char* bad : {"", "Status", "status ", " status", "STATUS", "statu", "statuss",
                          "delete_cloud_shots_", "m", "market_", "take-link", "setPaused"})
    EXPECT_FALSE(f.dispatcher.table().find(bad)) << bad;
  // The name goes into the text as it came, so its trailing blank and the one of the sentence
  // stand side by side.
  EXPECT_EQ(commands::not_found_text("status "), "Command status  not found");
}

// A row that takes a name already in the table is a fault of the program,
// which stops where the table is built, whoever brought the row.
TEST(CommandNames, ANameTakenTwiceStopsTheProgramWhereTheTableIsBuilt) {
  // In this style the death test starts the test program anew for the child instead of carrying on
  // from a bare fork, which matters once the process has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Frame f;
  auto with_status = families();
  with_status.push_back(commands::command("status", commands::course::shell,
                                          []() -> commands::Result { return nullptr; }));
  // The outer parentheses keep the macro from splitting the expression at the commas inside the
  // braces. Here the clash is between a row passed in and one of the shell's own.
  EXPECT_DEATH((Dispatcher{{f.app, f.links, f.actions, nullptr}, with_status, f.runner, in_place}),
               "o comando status est.* duas vezes na tabela");
  auto twice = families();
  twice.push_back(families().front());
  // Built without a dispatcher: two equal names among the rows passed in are caught by the table
  // alone.
  EXPECT_DEATH(commands::Table{std::move(twice)}, "o comando login est.* duas vezes na tabela");
}

TEST(Dispatcher, ArgumentRefusalsAreTextsAndChangeNothing) {
  Frame f;
  struct Case {
    const char* name;
    const char* args;
    const char* refusal;
  } cases[] = {
      {"set_paused", "{}",
       "invalid args `paused` for command `set_paused`: command set_paused missing required key "
       "paused"},
      {"set_paused", R"({"paused":"true"})",
       "invalid args `paused` for command `set_paused`: invalid type: string \"true\", expected a "
       "boolean"},
      {"set_paused", R"({"paused":null})",
       "invalid args `paused` for command `set_paused`: invalid type: null, expected a boolean"},
      {"set_device_name", "{}",
       "invalid args `name` for command `set_device_name`: command set_device_name missing "
       "required key name"},
      {"set_lang", R"({"lang":5})",
       "invalid args `lang` for command `set_lang`: invalid type: integer `5`, expected a string"},
      {"autostart", R"({"on":"yes"})",
       "invalid args `on` for command `autostart`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"close_window", R"({"action":"tray"})",
       "invalid args `remember` for command `close_window`: command close_window missing "
       "required key remember"},
      {"set_theme", "[]",
       "invalid args `theme` for command `set_theme`: command set_theme missing required key "
       "theme"},
  };
  // The refusal is compared as a plain JSON string, not as an object with code and detail. An
  // optional argument is still checked when present (lang 5), an array counts as having no keys,
  // and close_window is refused for the missing `remember` although its action is there.
  for (const auto& c : cases) {
    const Answer a = f.run(c.name, c.args);
    EXPECT_EQ(a.kind, Answer::Kind::Refusal) << c.name << c.args;
    EXPECT_EQ(a.value, json::Value(c.refusal)) << c.name << c.args;
  }
  // Both lists must be empty: the arguments are checked before the service or the desktop is asked
  // for anything.
  EXPECT_TRUE(f.service->calls.empty());
  EXPECT_TRUE(f.actions.calls.empty());
}

TEST(Dispatcher, ShellCommandsCallTheServiceAndTheDesktop) {
  Frame f;
  EXPECT_EQ(text(f.run("status", R"({"ignored":1})")), R"({"signed_in":false})");
  EXPECT_EQ(text(f.run("settings")), R"({"server":"x"})");
  EXPECT_EQ(text(f.run("save_now")), "null");
  EXPECT_EQ(text(f.run("set_paused", R"({"paused":true,"extra":"x"})")), "null");
  EXPECT_EQ(text(f.run("set_device_name", R"({"name":"PC"})")), "null");
  // A missing key and an explicit null both mean no language, while the empty text is passed on as
  // a value; the three entries in the list below show the difference.
  EXPECT_EQ(text(f.run("set_lang", "{}")), "null");
  EXPECT_EQ(text(f.run("set_lang", R"({"lang":null})")), "null");
  EXPECT_EQ(text(f.run("set_lang", R"({"lang":""})")), "null");
  EXPECT_EQ(text(f.run("set_theme", R"({"theme":"Dark"})")), "null");
  EXPECT_EQ(text(f.run("set_close_action", R"({"action":"minimize"})")), "null");
  // The version is written out here, so it has to change together with the program's.
  EXPECT_EQ(text(f.run("app_version")), "\"0.1.7\"");
  EXPECT_EQ(f.service->calls, (std::vector<std::string>{
                                  "status", "settings", "save_now", "set_paused true",
                                  "set_device_name PC", "set_lang none", "set_lang none",
                                  "set_lang \"\"", "set_theme Dark", "set_close_action minimize"}));
  // Of all the commands above only two reach the desktop: set_paused updates the tray's pause text
  // and set_theme the window's theme. The others must leave no entry.
  EXPECT_EQ(f.actions.calls, (std::vector<std::string>{"pause_text paused", "theme Dark"}));
}

TEST(Dispatcher, CloseWindowAndQuitPostStopBeforeTheExit) {
  Frame f;
  // Without `remember` the action is carried out but not stored, so no set_close_action for "tray"
  // shows up below.
  EXPECT_EQ(text(f.run("close_window", R"({"action":"tray","remember":false})")), "null");
  // An action other than "quit" hides the window, even an unknown one, and with `remember` it is
  // stored just as it was sent.
  EXPECT_EQ(text(f.run("close_window", R"({"action":"other","remember":true})")), "null");
  EXPECT_EQ(text(f.run("close_window", R"({"action":"quit","remember":true})")), "null");
  EXPECT_EQ(text(f.run("quit")), "null");
  // The two stops come from two calls, close_window with "quit" and then quit itself; each of them
  // also leaves one "exit 0" with the desktop.
  EXPECT_EQ(f.service->calls, (std::vector<std::string>{"set_close_action other",
                                                        "set_close_action quit", "stop", "stop"}));
  EXPECT_EQ(f.actions.calls, (std::vector<std::string>{"hide", "hide", "exit 0", "exit 0"}));
}

TEST(Dispatcher, AutostartReportsTheStateReadAfterTheChange) {
  Frame f;
  // Null, like a missing key further down, only asks for the state. The three attempts listed at
  // the end hold no entry for those two calls.
  EXPECT_EQ(text(f.run("autostart", R"({"on":null})")), "false");
  EXPECT_EQ(text(f.run("autostart", R"({"on":true})")), "true");
  EXPECT_EQ(text(f.run("autostart", "{}")), "true");
  EXPECT_EQ(text(f.run("autostart", R"({"on":false})")), "false");
  f.actions.refuse = true;
  // The refusal becomes a Failure with code "local" and the desktop's own text as detail, instead
  // of the state read back.
  const Answer refused = f.run("autostart", R"({"on":true})");
  EXPECT_EQ(refused.kind, Answer::Kind::Failure);
  EXPECT_EQ(text(refused), R"({"code":"local","detail":"Permission denied"})");
  EXPECT_EQ(f.actions.calls,
            (std::vector<std::string>{"autostart on", "autostart off", "autostart on"}));
}

TEST(Dispatcher, TakeLinkTakesThePendingLinkOnce) {
  Frame f;
  // Only one link is kept: the second put replaces the first, and taking it leaves nothing for the
  // next call.
  f.links.put("market/1");
  f.links.put("market/42");
  EXPECT_EQ(text(f.run("take_link")), "\"market/42\"");
  EXPECT_EQ(text(f.run("take_link")), "null");
}

TEST(Dispatcher, WithoutAServiceItsCommandsAnswerStopped) {
  Frame f;
  // Only the app's pointer is cleared. Commands that read from the service now answer "stopped",
  // while save_now and quit still answer null, and quit goes on to exit.
  f.app.service.reset();
  for (const char* name : {"status", "settings"})
    EXPECT_EQ(text(f.run(name)), R"({"code":"stopped","detail":""})") << name;
  EXPECT_EQ(text(f.run("save_now")), "null");
  EXPECT_EQ(text(f.run("quit")), "null");
  // The desktop follows a theme that cannot be stored: the page keeps it.
  EXPECT_EQ(text(f.run("set_theme", R"({"theme":"dark"})")), R"({"code":"stopped","detail":""})");
  EXPECT_EQ(f.actions.calls, (std::vector<std::string>{"exit 0", "theme dark"}));
  // With a table of the shell's own rows alone, and without the updater,
  // whose commands answer stopped.
  Dispatcher bare{{f.app, f.links, f.actions, nullptr}, {}, f.runner, in_place};
  EXPECT_EQ(text(fixtures::page_call(bare, "login")), R"("Command login not found")");
  EXPECT_EQ(text(fixtures::page_call(bare, "update_check")), R"({"code":"stopped","detail":""})");
}

TEST(Dispatcher, SaveTextAndUpdatesGoToTheUpdater) {
  Frame f;
  EXPECT_EQ(text(f.run("save_text", R"({"name":"codes.txt","content":"a\nb"})")),
            R"("/home/u/Downloads/codes.txt")");
  EXPECT_EQ(text(f.run("save_text", R"({"name":"full","content":""})")),
            R"({"code":"local","detail":"No space left on device"})");
  EXPECT_EQ(text(f.run("save_text", R"({"name":"codes.txt"})")),
            "\"invalid args `content` for command `save_text`: command save_text missing required "
            "key content\"");
  EXPECT_EQ(text(f.run("save_text", R"({"name":1,"content":""})")),
            "\"invalid args `name` for command `save_text`: invalid type: integer `1`, expected a "
            "string\"");
  EXPECT_EQ(text(f.run("update_check")), R"({"version":"0.2.0","notes":null})");
  EXPECT_EQ(text(f.run("update_install")), "null");
  // Stop is posted before the restart is asked for.
  EXPECT_EQ(f.service->calls, std::vector<std::string>{"stop"});
  EXPECT_EQ(f.actions.calls, std::vector<std::string>{"restart /apps/Orvel.AppImage"});
  f.updates.fail = true;
  EXPECT_EQ(text(f.run("update_check")), R"({"code":"update","detail":"no route"})");
  EXPECT_EQ(text(f.run("update_install")), R"({"code":"update","detail":"no route"})");
  // Still the one stop of the install that succeeded: the failed one must not have stopped the
  // service.
  EXPECT_EQ(f.service->calls.size(), 1u);
  // Refused arguments never reach the body.
  EXPECT_EQ(f.updates.calls.size(), 6u);
}

TEST(TrayInfo, GnomeInAnyCaseVisibleAsTheHostSays) {
  struct Case {
    const char* desktop;
    bool gnome;
  } cases[] = {
      {"ubuntu:GNOME", true}, {"gnome-classic", true}, {"GNOME", true}, {"KDE", false}, {"", false},
      {"\xff", false}};
  // The word counts in any case and anywhere in the value, so "ubuntu:GNOME" and "gnome-classic"
  // both match. The lone byte \xff is not valid UTF-8 and must simply give false.
  for (const auto& c : cases) {
    EXPECT_EQ(json::write(tray_info(true, c.desktop)),
              std::string(R"({"visible":true,"gnome":)") + (c.gnome ? "true}" : "false}"))
        << c.desktop;
  }
  EXPECT_EQ(json::write(tray_info(false, "KDE")), R"({"visible":false,"gnome":false})");
  Frame f;
  fixtures::ScopedEnv env("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
  // Here the row gathers both facts itself: the fake desktop reports no visible tray, and the
  // variable set above supplies the GNOME part.
  EXPECT_EQ(text(f.run("tray_info")), R"({"visible":false,"gnome":true})");
}

TEST(ClosePolicy, QuitAndTrayExactlyElseThePageIsAsked) {
  FakeService s;
  const std::pair<const char*, CloseStep> cases[] = {{"quit", CloseStep::Quit},
                                                     {"tray", CloseStep::HideToTray},
                                                     {"ask", CloseStep::AskPage},
                                                     {"Quit", CloseStep::AskPage},
                                                     {"", CloseStep::AskPage}};
  // Matching is exact, so "Quit" is not "quit". Whatever is unknown or empty, and a missing
  // service as well, leads to asking the page, the one step that neither quits nor hides by
  // itself.
  for (auto [action, step] : cases) {
    s.close_value = action;
    EXPECT_EQ(close_step(&s), step) << action;
  }
  EXPECT_EQ(close_step(nullptr), CloseStep::AskPage);
}

TEST(TrayPause, PausesWhenRunningAndResumesWhenPaused) {
  FakeService s;
  // The result is the new state, not the old one: true after pausing a running service, false
  // after resuming it. The second call works from the value the first one stored.
  EXPECT_TRUE(toggle_pause(&s));
  EXPECT_FALSE(toggle_pause(&s));
  EXPECT_EQ(s.calls, (std::vector<std::string>{"set_paused true", "set_paused false"}));
}

// Calls through the one entry, answered on the thread that runs the main
// loop, a throwing body answered "local" with the task's text.
TEST(Dispatcher, AnswersArriveOnTheMainLoop) {
  Frame f(post_to_main_loop);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::pair<std::string, std::string>> answers;
  std::atomic<int> off_thread{0};
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"save_now", "{}"}, {"save_now", "{}"}, {"devices", "{}"},
      {"me", "{}"},       {"logout", "{}"},   {"set_paused", "{}"}};
  for (const auto& [name, args] : calls) {
    // The name is copied into the callback, which may run after this loop has moved on. The
    // counter is atomic because an answer on a wrong thread would raise it from there.
    f.dispatcher.invoke_handler({name, {P(args)}}, [&, name = name](const std::string& reply) {
      if (std::this_thread::get_id() != main_thread) ++off_thread;
      answers.emplace_back(name, text_of_task(fixtures::answer_of(reply)));
      // The number must match the length of `calls`. A call added there without raising it would
      // end the loop early and lose answers.
      if (answers.size() == 6) g_main_loop_quit(loop);
    });
  }
  // A name that is no command is refused at once, before the loop runs;
  // nothing runs for it.
  std::string refused;
  // The main loop is not running yet, so only a reply given inside this call can have filled
  // `refused` by the next line.
  f.dispatcher.invoke_handler({"Status", {P("{}")}},
                              [&](const std::string& reply) { refused = reply; });
  EXPECT_EQ(refused, R"({"err":"Command Status not found"})");
  // A bound on the wait, so a lost answer fails instead of hanging.
  struct Guard {
    GMainLoop* loop;
    bool fired = false;
  } guard{loop};
  // GLib takes a plain function pointer, so the lambda captures nothing and gets the guard through
  // the pointer argument. After 20 seconds it marks itself as fired and ends the loop.
  const guint guard_id = g_timeout_add_seconds(
      20,
      [](gpointer p) {
        auto* g = static_cast<Guard*>(p);
        g->fired = true;
        g_main_loop_quit(g->loop);
        return gboolean(G_SOURCE_REMOVE);
      },
      &guard);
  g_main_loop_run(loop);
  // A timer that fired has already removed itself by returning G_SOURCE_REMOVE, and removing it
  // again would make GLib complain. One that did not fire must go, because it points at a local
  // variable.
  if (!guard.fired) g_source_remove(guard_id);
  g_main_loop_unref(loop);
  EXPECT_EQ(off_thread, 0);
  // The answers may arrive in any order, so they are compared without one. A multiset and not a
  // set, because save_now is called twice and must be answered twice.
  std::multiset<std::pair<std::string, std::string>> got(answers.begin(), answers.end());
  std::multiset<std::pair<std::string, std::string>> want = {
      {"save_now", "null"},
      {"save_now", "null"},
      {"devices", "\"devices\""},
      {"me", R"({"code":"local","detail":"task N failed: body failed"})"},
      {"logout", "\"logout\""},
      {"set_paused",
       "\"invalid args `paused` for command `set_paused`: command set_paused missing required "
       "key paused\""}};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace orvel::shell
