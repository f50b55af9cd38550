// The frame through the real entry point: argument refusals, the courses'
// sign-in rules, exceptions, the blocking pool and exactly one answer per call.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/commands/blocking_pool.hpp"
#include "core/json/write.hpp"
#include "tests/app/commands/commands_fixture.hpp"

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

class FrameTest : public CommandsTest {
 protected:
  std::vector<Command> table() override {
    auto t = command_table();
    // Throws on its first call only.
    t.push_back(command("explode", Course::Local, [this](service::Service&) -> Result {
      if (exploded_++ == 0) throw std::runtime_error("boom");
      return json::Value("fine");
    }));
    t.push_back(command("wait_gate", Course::WorkLine, [this](service::Service&) -> Result {
      gate_.wait();
      return json::Value("through");
    }));
    return t;
  }
  std::atomic<int> exploded_{0};
  Gate gate_;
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

TEST_F(FrameTest, ABodyThatThrowsAnswersLocalAndTheNextCallWorks) {
  auto a = call("explode");
  EXPECT_FALSE(a.ok);
  auto v = value(a);
  EXPECT_EQ(v.at("code"), "local");
  EXPECT_NE(v.at("detail").get<std::string>().find("boom"), std::string::npos) << a.json;
  EXPECT_EQ(v.begin().key(), "code");
  auto b = call("explode");
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.json, R"("fine")");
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
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = t; i < kCalls; i += 4) {
        if (i < kWaiting)
          app->call("wait_gate", payload_of("{}"), answer_for(i));
        else
          app->call(others[i % 6].first, payload_of(others[i % 6].second), answer_for(i));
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
  app->stop();  // no late second answer may arrive
  std::lock_guard lock(mutex);
  for (const auto& [i, times] : answers) EXPECT_EQ(times, 1) << i;
  for (int i = 0; i < kWaiting; ++i) EXPECT_EQ(seen[i].json, R"("through")");
  for (int i = kWaiting; i < kCalls; ++i) {
    const auto& name = others[i % 6].first;
    EXPECT_EQ(seen[i].ok, name != "revoke_device") << name << " " << seen[i].json;
  }
}

TEST_F(FrameTest, CallsQueuedOrArrivingWhileStoppingAnswerStopped) {
  app.reset();
  PoolOptions one{1, std::chrono::milliseconds(10'000)};
  app = std::make_unique<App>(svc, table(), one);
  std::promise<Answer> first, second;
  auto f1 = first.get_future(), f2 = second.get_future();
  app->call("wait_gate", payload_of("{}"), [&](Answer a) { first.set_value(std::move(a)); });
  app->call("wait_gate", payload_of("{}"), [&](Answer a) { second.set_value(std::move(a)); });
  ASSERT_TRUE(gate_.wait_for_waiting(1));
  std::thread stopper([&] { app->stop(); });
  // The queued call is given up at once; the running one finishes.
  auto a2 = wait_answer(f2);
  EXPECT_EQ(a2.json, R"({"code":"stopped","detail":""})");
  gate_.open();
  auto a1 = wait_answer(f1);
  EXPECT_EQ(a1.json, R"("through")");
  stopper.join();
  EXPECT_EQ(call("me").json, R"({"code":"stopped","detail":""})");
}

TEST(BlockingPool, GrowsToItsCapQueuesBeyondAndIdleThreadsEnd) {
  BlockingPool pool({4, std::chrono::milliseconds(20)});
  std::latch release(1);
  std::atomic<int> ran{0}, started{0};
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(pool.submit({[&] {
                               ++started;
                               release.wait();
                               ++ran;
                             },
                             nullptr}));
  while (started < 4) std::this_thread::yield();
  EXPECT_EQ(pool.threads(), 4u);
  EXPECT_EQ(pool.queued(), 6u);
  release.count_down();
  EXPECT_TRUE(pool.wait_for_threads(0, std::chrono::seconds(30)));
  EXPECT_EQ(ran.load(), 10);
  // A later job starts a thread again.
  std::latch done(1);
  ASSERT_TRUE(pool.submit({[&] { done.count_down(); }, nullptr}));
  done.wait();
}

TEST(BlockingPool, EachWaitingJobGetsAThreadOfItsOwn) {
  BlockingPool pool;
  constexpr int kJobs = 64;
  std::latch all_running(kJobs);
  std::latch release(1);
  for (int i = 0; i < kJobs; ++i)
    ASSERT_TRUE(pool.submit({[&] {
                               all_running.count_down();
                               release.wait();
                             },
                             nullptr}));
  all_running.wait();  // would hang with fewer threads than waiting jobs
  EXPECT_EQ(pool.threads(), static_cast<std::size_t>(kJobs));
  release.count_down();
}

}  // namespace
}  // namespace orvel::commands::testing
