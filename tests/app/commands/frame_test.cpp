// The frame through the real entry point: argument refusals, the courses'
// sign-in rules, exceptions, the executor and exactly one answer per call.
#include "app/commands/frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/json/write.hpp"
#include "platform/clock.hpp"
#include "service/settings.hpp"
#include "service/token_store.hpp"
#include "service/work_queue.hpp"
#include "tests/app/commands/commands_fixture.hpp"
#include "tests/support/loopback_listener.hpp"

namespace orvel::commands::testing {
namespace {

// A gate the test opens: bodies that wait on it stand for bodies held up
// by a slow server or a request queued behind a sync.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait_for_waiting(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return waiting_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

const std::string kUnauthorized = R"({"code":"unauthorized","detail":""})";
const std::string kBusy = R"({"code":"busy","detail":""})";
const std::string kGivenUp = R"({"code":"network","detail":"a página desistiu da chamada"})";

// A page call the test answers by hand, numbered as the bridge numbers a
// call the page may give up.
struct Pending {
  std::promise<Answer> promise;
  std::future<Answer> answer = promise.get_future();
};
void invoke(shell::Dispatcher& dispatcher, Pending& pending, std::string name,
            std::optional<std::uint64_t> id = std::nullopt, std::string_view args = "{}") {
  dispatcher.invoke_handler({std::move(name), payload_of(args), id},
                            [&pending](const std::string& reply) {
                              pending.promise.set_value(fixtures::answer_of(reply));
                            });
}

class FrameTest : public CommandsTest {
 protected:
  std::vector<Command> table() override {
    auto t = command_table();
    // Throws on its first call only.
    t.push_back(command("explode", course::local, [this](const LocalCall&) -> Result {
      if (exploded_++ == 0) throw std::runtime_error("boom");
      return json::Value("fine");
    }));
    t.push_back(command("explode_shell", course::shell,
                        []() -> Result { throw std::runtime_error("bang"); }));
    // Stands for a body held up by a slow server or a request queued
    // behind a sync.
    t.push_back(command("wait_gate", course::local, [this](const LocalCall&) -> Result {
      gate_.wait();
      return json::Value("through");
    }));
    // Rows of each course that answer what their body was handed.
    t.push_back(command(
        "probe_signed_in", course::signed_in,
        [this](const SignedInCall& call, std::string fail) -> ApiResult {
          ++signed_in_runs_;
          if (fail == "401")
            return std::unexpected(api::ApiError::http("unauthorized", "gone", 401));
          if (fail == "own") return std::unexpected(service::UiError{"own", "x"});
          return json::Value(call.client.token.value_or("no token"));
        },
        arg::string("fail")));
    t.push_back(
        command("probe_refuse_first", course::signed_in,
                refuse_first(
                    [](service::Service&, bool refuse) -> std::optional<service::UiError> {
                      if (refuse) return service::UiError{"refused", ""};
                      return std::nullopt;
                    },
                    [](const SignedInCall&, bool) -> ApiResult { return json::Value("ran"); }),
                arg::boolean("refuse")));
    t.push_back(
        command("probe_fresh", course::fresh_client, [this](FreshClientCall& call) -> ApiResult {
          fresh_token_ = call.client.token;
          return std::unexpected(api::ApiError::http("unauthorized", "gone", 401));
        }));
    t.push_back(command("probe_logout", course::logout, [](LogoutCall& call) -> Result {
      if (!call.client) return json::Value("no client");
      return json::Value(call.client->token.value_or("no token"));
    }));
    // Answers how many requests of its own ran before it.
    t.push_back(command("probe_work_line", course::work_line,
                        [this](const service::LineCall&) -> service::LineAnswer {
                          return json::Value(requests_run_++);
                        }));
    t.push_back(command("probe_local", course::local, [this](const LocalCall& call) -> Result {
      return &call.service == svc.get();
    }));
    // A request of the line's own to the server, as its cycle sends them.
    t.push_back(command("probe_line_devices", course::work_line,
                        [](const service::LineCall& line) -> service::LineAnswer {
                          auto client = service::api_client_of(line.service);
                          if (!client) return std::unexpected(client.error());
                          auto devices = api::get_json(**client, "devices");
                          if (!devices)
                            return std::unexpected(service::api_error_to_ui(devices.error()));
                          return std::move(*devices);
                        }));
    return t;
  }
  std::string token() const { return (*svc->api_client())->token.value_or(""); }

  // The server's lane with one thread and one place, both taken: "me" held
  // by the server, "devices" (or the call named) queued behind it, numbered
  // when given numbers.
  void fill_server_lane(Pending& held, Pending& queued, std::optional<std::uint64_t> held_id = {},
                        std::optional<std::uint64_t> queued_id = {},
                        std::string queued_name = "devices", std::string_view queued_args = "{}") {
    ExecutorOptions one;
    one.max_threads = 1;
    one.max_queued = 1;
    make_calls(one);
    sign_in("ivo");
    server.hold("GET", "/api/v1/me");
    invoke(*dispatcher, held, "me", held_id);
    ASSERT_TRUE(server.wait_held(1, std::chrono::seconds(30)));
    invoke(*dispatcher, queued, std::move(queued_name), queued_id, queued_args);
  }

  std::atomic<int> exploded_{0};
  Gate gate_;
  int signed_in_runs_ = 0;
  std::atomic<int> requests_run_{0};
  std::optional<std::string> fresh_token_ = "not run";
};

TEST_F(FrameTest, RefusedArgumentsSendNothingAndNameTheKeyAndCommand) {
  sign_in("frida");
  server.clear_requests();
  struct Case {
    std::string name, args, answer;
  };
  const Case cases[] = {
      {"change_password", R"({"old":"a"})",
       R"("invalid args `new` for command `change_password`: command change_password missing required key new")"},
      {"revoke_device", R"({"id":"5"})",
       R"("invalid args `id` for command `revoke_device`: invalid type: string \"5\", expected i64")"},
      {"revoke_device", R"({"id":4.5})",
       R"("invalid args `id` for command `revoke_device`: invalid type: floating point `4.5`, expected i64")"},
      {"revoke_device", R"({"id":null})",
       R"("invalid args `id` for command `revoke_device`: invalid type: null, expected i64")"},
      // The first refusal ends the reading: password before code.
      {"totp_disable", "{}",
       R"("invalid args `password` for command `totp_disable`: command totp_disable missing required key password")"},
      {"verify_character", "[1,2]",
       R"("invalid args `name` for command `verify_character`: command verify_character missing required key name")"},
      {"verify_character", "not json",
       R"("invalid args `name` for command `verify_character`: command verify_character expected a value for key name but the IPC call used a bytes payload")"},
      {"login", R"({"login":"a","password":"b","otp":5})",
       R"("invalid args `otp` for command `login`: invalid type: integer `5`, expected a string")"},
      {"history", "{}",
       R"("invalid args `channel` for command `history`: command history missing required key channel")"},
      {"history", R"({"channel":"Live","lang":"en"})",
       R"("invalid args `channel` for command `history`: unknown variant `Live`, expected `live` or `test`")"},
      {"undo", R"({"channel":null})",
       R"("invalid args `channel` for command `undo`: invalid type: null, expected string or map")"},
      {"no_such_command", "{}", R"("Command no_such_command not found")"},
  };
  for (const auto& c : cases) {
    auto a = call(c.name, c.args);
    EXPECT_FALSE(a.ok) << c.name << " " << c.args;
    EXPECT_EQ(a.json, c.answer) << c.name << " " << c.args;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(signed_in());
}

TEST_F(FrameTest, OtpAbsentNullOrBlankIsNoneAndExtraKeysAreIgnored) {
  sign_in("olga");
  const std::string forms[] = {
      R"({"login":" olga ","password":"password1"})",
      R"({"login":"olga","password":"password1","otp":null})",
      R"({"login":"olga","password":"password1","otp":"  "})",
      R"({"login":"olga","password":"password1","otp":"","extra":[1,{"x":2}]})",
  };
  for (const auto& args : forms) {
    server.clear_requests();
    auto a = call("login", args);
    ASSERT_TRUE(a.ok) << args << " " << a.json;
    EXPECT_EQ(a.json, R"({"user":"olga","needs_profile":false})") << args;
    auto sent = json::parse(server.requests().at(0).body);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->at("login"), "olga");
    EXPECT_TRUE(sent->at("otp").is_null()) << args;
  }
}

TEST_F(FrameTest, SignedOutSignedInCommandsAnswerUnauthorizedWithoutARequest) {
  // Arguments for every signed-in row that reads any.
  const std::map<std::string, std::string> args = {
      {"revoke_device", R"({"id":5})"},
      {"change_password", R"({"old":"a","new":"b"})"},
      {"change_email", R"({"password":"a","email":"b"})"},
      {"totp_enable", R"({"code":"1"})"},
      {"totp_disable", R"({"password":"a","code":"1"})"},
      {"verify_character", R"({"name":"Knight"})"},
      {"check_character", R"({"name":"Knight"})"},
      {"remove_character", R"({"name":"Knight"})"},
      {"set_nickname", R"({"id":"1","name":"x"})"},
      {"set_shots_filter", R"({"events":[],"characters":[]})"},
      {"delete_cloud_shots", R"({"events":[],"characters":[]})"},
      {"market_search", R"({"query":{}})"},
      {"market_get", R"({"id":1})"},
      {"market_like", R"({"id":1,"on":true})"},
      {"market_attach", R"({"id":1,"on":true})"},
      {"market_fork", R"({"id":1})"},
      {"market_delete", R"({"id":1})"},
      {"market_update", R"({"id":1,"meta":null})"},
      {"market_publish", R"({"id":null,"channel":"live","meta":null,"pick":[["options"]]})"},
      {"duplicate_profile", R"({"id":1,"name":"x"})"},
      {"rename_profile", R"({"id":1,"name":"x"})"},
      {"delete_profile", R"({"id":1})"},
      {"set_choice", R"({"parts":[]})"},
      {"history", R"({"channel":"live","before":null,"lang":"en"})"},
      {"pin", R"({"id":1,"pinned":true})"},
  };
  auto before = svc->status();
  int rows = 0;
  for (const auto& row : command_table()) {
    if (row.course != Course::SignedIn) continue;
    ++rows;
    auto it = args.find(std::string(row.name));
    ASSERT_TRUE(row.keys.empty() || it != args.end()) << "give " << row.name << " its arguments";
    auto a = call(row.name, it == args.end() ? "{}" : it->second);
    EXPECT_FALSE(a.ok) << row.name;
    EXPECT_EQ(a.json, kUnauthorized) << row.name;
  }
  EXPECT_GE(rows, 14);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(svc->status().sequence, before.sequence);
}

TEST_F(FrameTest, OnlyA401NamedUnauthorizedSignsOut) {
  struct Case {
    int status;
    std::string body, answer;
    bool signs_out;
  };
  const Case cases[] = {
      {401, R"({"error":"unauthorized","detail":"gone"})",
       R"({"code":"unauthorized","detail":"gone"})", true},
      {401, R"({"error":"bad_otp","detail":"x"})", R"({"code":"bad_otp","detail":"x"})", false},
      {403, R"({"error":"unauthorized"})", R"({"code":"unauthorized","detail":""})", false},
      {500, "oops", R"({"code":"http","detail":""})", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    sign_in("ulla" + std::to_string(n++));
    server.script("POST", "/api/v1/account/password", scripted(c.status, c.body));
    auto a = call("change_password", R"({"old":"password1","new":"password2"})");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, c.answer) << c.status << c.body;
    EXPECT_EQ(signed_in(), !c.signs_out) << c.status << c.body;
    if (c.signs_out) {
      EXPECT_TRUE(svc->status().signed_out);
    }
    server.clear_scripts();
  }
}

TEST_F(FrameTest, FreshClientCommandsSendNoTokenAndNeverSignOut) {
  sign_in("fred");
  const std::pair<std::string, std::string> calls[] = {
      {"login", R"({"login":"fred","password":"password1"})"},
      {"register", R"({"name":"x","email":"x@example.com","password":"password1"})"},
      {"forgot_password", R"({"login":"fred","lang":"en"})"},
      {"reset_password", R"({"login":"fred","code":"1","password":"password2"})"},
  };
  for (const auto& [name, args] : calls) {
    server.clear_requests();
    server.script("POST",
                  "/api/v1/" + std::string(name == "forgot_password"  ? "password/forgot"
                                           : name == "reset_password" ? "password/reset"
                                                                      : name),
                  scripted(401, R"({"error":"unauthorized","detail":"no"})"));
    auto a = call(name, args);
    EXPECT_EQ(a.json, R"({"code":"unauthorized","detail":"no"})") << name;
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u) << name;
    for (const auto& [header, v] : sent[0].headers) EXPECT_NE(header, "Authorization") << name;
    EXPECT_TRUE(signed_in()) << name;
    server.clear_scripts();
  }
}

// While the status says the server could not be reached, a call the server
// answers asks the line for a cycle at once, and calls answered together
// ask once; a call it does not answer, a status that says nothing of the
// kind or a cycle already running asks for none.
TEST_F(FrameTest, ACallTheServerAnswersWhileItSeemedGoneAsksForACycleOnce) {
  sign_in("oto");
  auto line = std::make_shared<service::WorkQueue>();
  svc->set_line_sender(line);
  auto error = [&](std::optional<std::string> code) {
    svc->publish([&](service::ServiceState& st) {
      ASSERT_EQ(st.installs.size(), 1u);
      st.installs[0].error.reset();
      if (code) st.installs[0].error = service::UiError{*code, "x"};
    });
  };
  auto run_now_asked = [&] {
    std::size_t n = 0;
    while (line->queued() > 0) {
      auto m = line->receive(0);
      auto* message = std::get_if<service::WorkMessage>(&m);
      n += message && message->kind == service::WorkMessage::Kind::RunNow;
    }
    return n;
  };
  EXPECT_TRUE(call("me").ok);
  EXPECT_EQ(run_now_asked(), 0u) << "online";
  error("network");
  EXPECT_TRUE(call("me").ok);
  EXPECT_TRUE(call("devices").ok);
  EXPECT_EQ(run_now_asked(), 1u) << "no connection";
  error("timeout");
  EXPECT_TRUE(call("me").ok);
  EXPECT_EQ(run_now_asked(), 1u) << "not answering";
  error("no_client");
  EXPECT_TRUE(call("me").ok);
  EXPECT_EQ(run_now_asked(), 0u) << "another failure";
  error("network");
  svc->publish([](service::ServiceState& st) { st.working = true; });
  EXPECT_TRUE(call("me").ok);
  EXPECT_EQ(run_now_asked(), 0u) << "a cycle runs";
  svc->publish([](service::ServiceState& st) { st.working = false; });
  server.script("GET", "/api/v1/me", scripted(503, ""));
  EXPECT_FALSE(call("me").ok);
  EXPECT_EQ(run_now_asked(), 0u) << "still gone";
  server.script("GET", "/api/v1/me", scripted(404, R"({"error":"not_found"})"));
  EXPECT_FALSE(call("me").ok);
  EXPECT_EQ(run_now_asked(), 1u) << "a refusal is an answer";
}

TEST_F(FrameTest, ABodyThatThrowsAnswersLocalAndTheNextCallWorks) {
  auto a = call("explode");
  EXPECT_FALSE(a.ok);
  auto v = value(a);
  EXPECT_EQ(v.at("code"), "local");
  EXPECT_EQ(v.begin().key(), "code");
  // The task's number, then the failure's message; a shell row's alike.
  const std::string detail = v.at("detail").get<std::string>();
  EXPECT_TRUE(detail.starts_with("task ") && detail.ends_with(" failed: boom")) << a.json;
  const std::string shell = value(call("explode_shell")).at("detail").get<std::string>();
  EXPECT_TRUE(shell.starts_with("task ") && shell.ends_with(" failed: bang")) << shell;
  EXPECT_NE(shell, detail);
  auto b = call("explode");
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.json, R"("fine")");
}

// The course decides how a body is called and what it is handed; these rows
// are built as the table's are, so what they see every row of their course
// sees.
TEST_F(FrameTest, EachRowRunsByItsCourse) {
  // Signed out: a signed-in body never runs, a refusal that comes first
  // does; logout has no client to tell the server with.
  EXPECT_EQ(call("probe_signed_in", R"({"fail":""})").json, kUnauthorized);
  EXPECT_EQ(signed_in_runs_, 0);
  EXPECT_EQ(call("probe_refuse_first", R"({"refuse":true})").json,
            R"({"code":"refused","detail":""})");
  EXPECT_EQ(call("probe_refuse_first", R"({"refuse":false})").json, kUnauthorized);
  EXPECT_EQ(call("probe_logout").json, R"("no client")");
  EXPECT_EQ(call("probe_local").json, "true");

  sign_in("cora");
  const std::string held = token();
  ASSERT_FALSE(held.empty());
  // The signed-in body gets the held client; its own refusal passes as it
  // is and signs nobody out.
  EXPECT_EQ(call("probe_signed_in", R"({"fail":""})").json, "\"" + held + "\"");
  EXPECT_EQ(call("probe_signed_in", R"({"fail":"own"})").json, R"({"code":"own","detail":"x"})");
  EXPECT_TRUE(signed_in());
  // A fresh client carries no token while somebody is signed in, and its
  // 401 "unauthorized" signs nobody out.
  EXPECT_EQ(call("probe_fresh").json, R"({"code":"unauthorized","detail":"gone"})");
  EXPECT_EQ(fresh_token_, std::nullopt);
  EXPECT_TRUE(signed_in());
  // Logout's client of its own carries the held token.
  EXPECT_EQ(call("probe_logout").json, "\"" + held + "\"");
  // The work line's body runs on the line only: without a line running the
  // call answers "stopped" and the body never runs.
  EXPECT_EQ(call("probe_work_line").json, R"({"code":"stopped","detail":""})");
  EXPECT_EQ(requests_run_, 0);
  // A 401 "unauthorized" of a signed-in body signs out.
  EXPECT_EQ(call("probe_signed_in", R"({"fail":"401"})").json,
            R"({"code":"unauthorized","detail":"gone"})");
  EXPECT_FALSE(signed_in());
  EXPECT_TRUE(svc->status().signed_out);
  EXPECT_EQ(signed_in_runs_, 3);

  // And the table's own rows of the work line's course, with no line.
  server.clear_requests();
  const std::map<std::string, std::string> line_args = {
      {"go_back", R"({"channel":"live","version":1})"},
      {"undo", R"({"channel":"live"})"},
      {"choose", R"({"channel":"live","cloud":true})"},
      {"use_profile", R"({"id":1})"},
      {"new_profile", R"({"name":"x"})"},
      {"market_apply", R"({"id":1,"channel":"live","how":{}})"},
  };
  for (const auto& row : command_table()) {
    if (row.course != Course::WorkLine) continue;
    auto it = line_args.find(std::string(row.name));
    ASSERT_NE(it, line_args.end()) << "give " << row.name << " its arguments";
    EXPECT_EQ(call(row.name, it->second).json, R"({"code":"stopped","detail":""})") << row.name;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(FrameTest, AHundredConcurrentCallsAllAnswerOnceWhileSomeWait) {
  sign_in("hana");
  constexpr int kCalls = 100;
  constexpr int kWaiting = 30;
  std::mutex mutex;
  std::condition_variable changed;
  std::map<int, int> answers;  // call → times answered
  std::map<int, Answer> seen;
  auto answer_for = [&](int i) {
    return [&, i](Answer a) {
      std::lock_guard lock(mutex);
      ++answers[i];
      seen[i] = std::move(a);
      changed.notify_all();
    };
  };
  const std::pair<std::string, std::string> others[] = {
      {"me", "{}"},
      {"devices", "{}"},
      {"characters", "{}"},
      {"local_characters", "{}"},
      {"revoke_device", R"({"id":"7"})"},
      {"set_nickname", R"({"id":"3","name":"Tank"})"},
  };
  auto invoke = [&](const std::string& name, const std::string& args, int i) {
    dispatcher->invoke_handler(
        {name, payload_of(args)},
        [on = answer_for(i)](const std::string& reply) { on(fixtures::answer_of(reply)); });
  };
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = t; i < kCalls; i += 4) {
        if (i < kWaiting)
          invoke("wait_gate", "{}", i);
        else
          invoke(others[i % 6].first, others[i % 6].second, i);
      }
    });
  }
  for (auto& c : callers) c.join();
  ASSERT_TRUE(gate_.wait_for_waiting(kWaiting));
  {
    // Everything but the waiting calls answers while they wait.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60),
                                 [&] { return answers.size() == kCalls - kWaiting; }));
  }
  gate_.open();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return answers.size() == kCalls; }));
  }
  runner->stop();  // no late second answer may arrive
  std::lock_guard lock(mutex);
  for (const auto& [i, times] : answers) EXPECT_EQ(times, 1) << i;
  for (int i = 0; i < kWaiting; ++i) EXPECT_EQ(seen[i].json, R"("through")");
  for (int i = kWaiting; i < kCalls; ++i) {
    const auto& name = others[i % 6].first;
    EXPECT_EQ(seen[i].ok, name != "revoke_device") << name << " " << seen[i].json;
  }
}

// Calls that wait for the work line hold no thread: with two threads at
// most, two hundred of them wait in the line's channel while a quick call
// answers at once; each then answers once, the line's answer or, once the
// line is gone, "stopped".
TEST_F(FrameTest, CallsWaitingForTheLineHoldNoThreadAndEachAnswersOnce) {
  ExecutorOptions two;
  two.max_threads = 2;
  two.max_idle = 2;
  make_calls(two);
  // A line that is busy: nobody takes its messages until the test does.
  auto line = std::make_shared<service::WorkQueue>();
  svc->set_line_sender(line);
  constexpr int kWaiting = 200;
  std::mutex mutex;
  std::vector<std::string> answers;
  for (int i = 0; i < kWaiting; ++i)
    dispatcher->invoke_handler({"probe_work_line", payload_of("{}")},
                               [&](const std::string& reply) {
                                 std::lock_guard lock(mutex);
                                 answers.push_back(reply);
                               });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line->queued() < kWaiting && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(line->queued(), static_cast<std::size_t>(kWaiting));
  EXPECT_EQ(call("probe_local").json, "true");
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(answers.empty());
  }
  // The line runs 150 of them, each answering its own number, and goes.
  const engine::ClientProbe closed = [] { return false; };
  for (int n = 0; n < 150; ++n) {
    auto got = line->receive(0);
    auto& m = std::get<service::WorkMessage>(got);
    ASSERT_EQ(m.kind, service::WorkMessage::Kind::Ask);
    m.reply->give(m.request(service::LineCall{*svc, closed}));
  }
  line->close();
  EXPECT_EQ(call("probe_work_line").json, R"({"code":"stopped","detail":""})");
  std::lock_guard lock(mutex);
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kWaiting));
  std::set<std::string> distinct(answers.begin(), answers.end());
  for (int n = 0; n < 150; ++n)
    EXPECT_TRUE(distinct.contains(R"({"ok":)" + std::to_string(n) + "}"));
  EXPECT_EQ(std::count(answers.begin(), answers.end(), R"({"err":{"code":"stopped","detail":""}})"),
            kWaiting - 150);
  EXPECT_EQ(requests_run_, 150);
}

// A call that finds every thread taken and no place in the queue answers
// "busy" at once rather than wait; with room again calls run.
TEST_F(FrameTest, ACallThatFindsNoRoomAnswersBusy) {
  ExecutorOptions small;
  small.max_threads = 1;
  small.max_queued = 1;
  make_calls(small);
  std::promise<Answer> first, second;
  auto f1 = first.get_future(), f2 = second.get_future();
  dispatcher->invoke_handler({"wait_gate", payload_of("{}")}, [&](const std::string& reply) {
    first.set_value(fixtures::answer_of(reply));
  });
  ASSERT_TRUE(gate_.wait_for_waiting(1));
  dispatcher->invoke_handler({"wait_gate", payload_of("{}")}, [&](const std::string& reply) {
    second.set_value(fixtures::answer_of(reply));
  });
  EXPECT_EQ(call("probe_local").json, R"({"code":"busy","detail":""})");
  gate_.open();
  EXPECT_EQ(wait_answer(f1).json, R"("through")");
  EXPECT_EQ(wait_answer(f2).json, R"("through")");
  EXPECT_EQ(call("probe_local").json, "true");
}

TEST_F(FrameTest, CallsQueuedOrArrivingWhileStoppingAnswerStopped) {
  ExecutorOptions one;
  one.max_threads = 1;
  make_calls(one);
  std::promise<Answer> first, second;
  auto f1 = first.get_future(), f2 = second.get_future();
  dispatcher->invoke_handler({"wait_gate", payload_of("{}")}, [&](const std::string& reply) {
    first.set_value(fixtures::answer_of(reply));
  });
  dispatcher->invoke_handler({"wait_gate", payload_of("{}")}, [&](const std::string& reply) {
    second.set_value(fixtures::answer_of(reply));
  });
  ASSERT_TRUE(gate_.wait_for_waiting(1));
  std::thread stopper([&] { runner->stop(); });
  // The queued call is given up at once; the running one finishes.
  auto a2 = wait_answer(f2);
  EXPECT_EQ(a2.json, R"({"code":"stopped","detail":""})");
  gate_.open();
  auto a1 = wait_answer(f1);
  EXPECT_EQ(a1.json, R"("through")");
  stopper.join();
  EXPECT_EQ(call("me").json, R"({"code":"stopped","detail":""})");
}

// Calls held by a server that does not answer fill only their own lane: the
// shell's own rows, the local rows and the work line's requests answer
// meanwhile.
TEST_F(FrameTest, CallsThatNeedNoServerNeverWaitBehindCallsThatDo) {
  Pending held, queued;
  ASSERT_NO_FATAL_FAILURE(fill_server_lane(held, queued));
  EXPECT_EQ(call("characters").json, kBusy);
  const std::pair<std::string, std::string> no_server[] = {
      {"status", "{}"},
      {"settings", "{}"},
      {"screenshot_names", "{}"},
      {"set_paused", R"({"paused":true})"},
      {"set_paused", R"({"paused":false})"},
      {"save_now", "{}"},
      {"set_lang", R"({"lang":"pl"})"},
      {"app_version", "{}"},
      {"probe_local", "{}"},
  };
  for (const auto& [name, args] : no_server) EXPECT_TRUE(call(name, args).ok) << name;
  // Without a line, the line's request answers as it always does.
  EXPECT_EQ(call("undo", R"({"channel":"live"})").json, R"({"code":"stopped","detail":""})");
  server.release();
  EXPECT_TRUE(wait_answer(held.answer).ok);
  EXPECT_TRUE(wait_answer(queued.answer).ok);
}

// The line's queue holds so many requests; one more answers "busy" at once,
// and once the line has taken one there is room again.
TEST_F(FrameTest, RequestsBeyondWhatTheLineHoldsAnswerBusy) {
  auto line = std::make_shared<service::WorkQueue>(platform::system_clock(), 2);
  svc->set_line_sender(line);
  // Each call is in the line's queue before the next is made, so the first
  // one made is the first the line takes.
  auto queued = [&](std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line->queued() < n && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return line->queued();
  };
  Pending first, second, third;
  invoke(*dispatcher, first, "probe_work_line");
  ASSERT_EQ(queued(1), 1u);
  invoke(*dispatcher, second, "probe_work_line");
  ASSERT_EQ(queued(2), 2u);
  EXPECT_EQ(call("probe_work_line").json, kBusy);
  // What is no request is always taken.
  EXPECT_EQ(line->send({service::WorkMessage::Kind::Changed}), service::Sent::Taken);
  auto got = line->receive(0);
  std::get<service::WorkMessage>(got).reply->give(json::Value("first"));
  EXPECT_EQ(wait_answer(first.answer).json, R"("first")");
  invoke(*dispatcher, third, "probe_work_line");
  EXPECT_EQ(queued(3), 3u);  // the second, the change, the third
  line->close();
  EXPECT_EQ(wait_answer(second.answer).json, R"({"code":"stopped","detail":""})");
  EXPECT_EQ(wait_answer(third.answer).json, R"({"code":"stopped","detail":""})");
}

// A call the page gave up stops its request to a server that does not
// answer, and frees its thread; one given up before it started sends
// nothing. Each still answers once, and nobody is signed out.
TEST_F(FrameTest, ADroppedCallGivesUpItsRequestsAndFreesItsThread) {
  Pending held, queued;
  ASSERT_NO_FATAL_FAILURE(fill_server_lane(held, queued, 7, 8));
  server.clear_requests();
  dispatcher->drop(8);
  dispatcher->drop(7);
  EXPECT_EQ(wait_answer(held.answer).json, kGivenUp);
  EXPECT_EQ(wait_answer(queued.answer).json, kGivenUp);
  EXPECT_EQ(requests_to("/api/v1/devices"), 0u);
  EXPECT_TRUE(signed_in());
  // The lane's one thread is free again; a number no call holds is ignored.
  dispatcher->drop(7);
  dispatcher->drop(99);
  EXPECT_TRUE(call("devices").ok);
  server.release();
}

// A call given up while it waits in its lane's queue leaves the queue at
// once, answers as given up while the thread ahead of it is still held, and
// never runs its body; its place goes to the next call.
TEST_F(FrameTest, ACallDroppedInItsLanesQueueLeavesItAtOnceAndRunsNoBody) {
  Pending held, queued, next;
  ASSERT_NO_FATAL_FAILURE(
      fill_server_lane(held, queued, std::nullopt, 8, "probe_signed_in", R"({"fail":""})"));
  dispatcher->drop(8);
  ASSERT_EQ(queued.answer.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the dropped call waited for a thread";
  EXPECT_EQ(queued.answer.get().json, kGivenUp);
  EXPECT_EQ(runner->executor(Lane::Server).queued(), 0u);
  invoke(*dispatcher, next, "probe_signed_in");  // its place, not "busy"
  server.release();
  EXPECT_TRUE(wait_answer(held.answer).ok);
  // Behind the dropped one in the queue, had it stayed there.
  EXPECT_NE(wait_answer(next.answer).json, kBusy);
  EXPECT_EQ(signed_in_runs_, 0);
}

// A call given up while its reply's body is on its way ends as given up,
// as it would earlier, never as a reading of the part of the body that came.
TEST_F(FrameTest, ACallDroppedWhileItsReplyIsReadEndsAsGivenUp) {
  // The head of a reply and the start of its body, then nothing.
  RawHttpServer raw(
      {{std::chrono::milliseconds(0), "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"id\":1,"}},
      RawHttpServer::End::Keep);
  // Signed in as the program starts, from a stored user and token.
  fixtures::ScopedEnv to_raw("ORVELBACKUP_SERVER", raw.url());
  fixtures::ScratchDir stored{"dropped-reply-data"};
  service::Settings settings = service::default_settings();
  settings.user = "ana";
  settings.profile = 1;
  service::save_settings(settings, stored.dir());
  service::save_token(stored.dir(), "ana", "ovb_ana", false);
  service::ServiceOptions options;
  options.data_dir = stored.dir();
  options.use_credential_store = false;
  options.client_probe = [] { return false; };
  auto reading = service::start_service(options, std::make_shared<NullSink>());
  ASSERT_TRUE(reading->api_client());
  open_calls(reading, table());
  Pending me;
  invoke(*dispatcher, me, "me", 3);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (raw.accepted() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(raw.accepted(), 1);
  // The head is read by then, and the body is awaited.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  dispatcher->drop(3);
  EXPECT_EQ(wait_answer(me.answer).json, kGivenUp);
  close_calls();
}

// A request the work line holds already is the line's to answer: given up
// then, the call still answers what the line's run gave, never "given up"
// for an action that still happens.
TEST_F(FrameTest, ADroppedCallWhoseRequestTheLineHoldsAnswersWhatTheLineGives) {
  auto line = std::make_shared<service::WorkQueue>();
  svc->set_line_sender(line);
  Pending p;
  invoke(*dispatcher, p, "probe_work_line", 5);
  auto got = line->receive(std::numeric_limits<std::int64_t>::max());
  dispatcher->drop(5);
  auto& m = std::get<service::WorkMessage>(got);
  const engine::ClientProbe closed = [] { return false; };
  m.reply->give(m.request(service::LineCall{*svc, closed}));
  EXPECT_EQ(wait_answer(p.answer).json, "0");
}

// Page calls held by a server that does not answer take none of the
// connections the work line needs: with every page call's connection held,
// a request of the line's to another endpoint answers at once.
TEST_F(FrameTest, PageCallsHeldByTheServerLeaveTheLineItsConnections) {
  sign_in("lea");
  auto line = std::make_shared<service::WorkQueue>();
  svc->set_line_sender(line);
  server.hold("GET", "/api/v1/me");
  constexpr int kHeld = 40;
  std::vector<Pending> held(kHeld);
  for (auto& p : held) invoke(*dispatcher, p, "me");
  ASSERT_TRUE(
      server.wait_held(api::AgentOptions{}.page_call_connections, std::chrono::seconds(30)));
  Pending devices;
  invoke(*dispatcher, devices, "probe_line_devices");
  // The line's thread runs the request.
  std::thread runner_of_line([&] {
    auto got = line->receive(std::numeric_limits<std::int64_t>::max());
    auto& m = std::get<service::WorkMessage>(got);
    const engine::ClientProbe closed = [] { return false; };
    m.reply->give(m.request(service::LineCall{*svc, closed}));
  });
  const bool answered =
      devices.answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the line's request waited behind the held page calls";
  server.release();
  runner_of_line.join();
  auto a = wait_answer(devices.answer);
  EXPECT_TRUE(a.ok) << a.json;
  EXPECT_EQ(value(a).size(), 1u) << a.json;
  for (auto& p : held) wait_answer(p.answer);
}

// The page calls' connections at a time are few; the limits of a request
// that waits for one count from when it asked, the wait included.
class FewConnections : public FrameTest {
 protected:
  api::AgentOptions http_options() override {
    api::AgentOptions o;
    o.connect = std::chrono::milliseconds(1000);
    return o;
  }
};

TEST_F(FewConnections, ARequestWaitingForAConnectionEndsAtItsOwnConnectLimit) {
  sign_in("max");
  server.hold("GET", "/api/v1/me");
  const unsigned connections = api::AgentOptions{}.page_call_connections;
  constexpr unsigned kWaiting = 4;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> answers;
  for (unsigned i = 0; i < connections + kWaiting; ++i)
    dispatcher->invoke_handler({"me", payload_of("{}")}, [&](const std::string& reply) {
      std::lock_guard lock(mutex);
      answers.push_back(reply);
      changed.notify_all();
    });
  ASSERT_TRUE(server.wait_held(connections, std::chrono::seconds(30)));
  {
    std::unique_lock lock(mutex);
    // Without a connection, each ends once its own second has passed.
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] {
      return answers.size() >= kWaiting;
    })) << "the calls waiting for a connection kept waiting";
    for (const auto& a : answers)
      EXPECT_EQ(a, R"({"err":{"code":"network","detail":"sem conexão em 1000 ms"}})");
  }
  // Those that had one are held still, and answer once let go.
  server.release();
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30),
                               [&] { return answers.size() == connections + kWaiting; }));
  EXPECT_EQ(std::count_if(answers.begin(), answers.end(),
                          [](const std::string& a) { return a.starts_with(R"({"ok":)"); }),
            static_cast<long>(connections));
}

}  // namespace
}  // namespace orvel::commands::testing
