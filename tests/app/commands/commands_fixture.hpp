#pragma once
// A service over a scratch data folder and one client installation, talking
// to the devserver, with the page commands on top: calls go through the
// program's dispatcher, by the entry the shell's bridge uses, to the
// program's runner.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/table.hpp"
#include "core/json/parse.hpp"
#include "devserver/server.hpp"
#include "service/service.hpp"
#include "tests/app/commands/page_answer.hpp"
#include "tests/app/commands/page_calls.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/scoped_env.hpp"

namespace orvel::commands::testing {

class NullSink final : public service::StatusSink {
 public:
  void call(const service::Status&) override {}
};

// Waits for one answer; a call that never answers fails the test instead of
// hanging it.
inline Answer wait_answer(std::future<Answer>& f) {
  if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer";
    return {false, "\"no answer\""};
  }
  return f.get();
}

inline devserver::Scripted scripted(int status, std::string body) {
  devserver::Scripted s;
  s.status = status;
  s.body = std::move(body);
  return s;
}

class CommandsTest : public ::testing::Test, protected PageCalls {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    client.mkdir("conf");
    orvel_dir.emplace("ORVELBACKUP_ORVEL_DIR", client.dir().string());
    server_env.emplace("ORVELBACKUP_SERVER", server.url());
    service::ServiceOptions options;
    options.data_dir = data.dir();
    options.use_credential_store = false;
    options.client_probe = [] { return false; };  // whatever runs on this machine
    options.http = http_options();
    svc = service::start_service(options, std::make_shared<NullSink>());
    make_calls(executor_options());
  }
  void TearDown() override { close_calls(); }

  virtual std::vector<Command> table() { return command_table(); }
  virtual ExecutorOptions executor_options() { return {}; }
  virtual api::AgentOptions http_options() { return {}; }

  // The runner and the dispatcher over the table, afresh.
  void make_calls(ExecutorOptions options) { open_calls(svc, table(), options); }

  // The answer's JSON, for checks on its members.
  static json::Value value(const Answer& a) {
    auto v = json::parse(a.json);
    EXPECT_TRUE(v) << a.json;
    return v ? *v : json::Value();
  }

  // A new account, signed in through the register command.
  void sign_in(const std::string& name) {
    auto a = call("register", R"({"name":")" + name + R"(","email":")" + name +
                                  R"(@example.com","password":"password1"})");
    ASSERT_TRUE(a.ok) << a.json;
  }
  bool signed_in() const { return svc->api_client().has_value(); }
  std::size_t requests_to(std::string_view path) const {
    std::size_t n = 0;
    for (const auto& r : server.requests())
      if (r.path == path) ++n;
    return n;
  }

  devserver::Server server;
  fixtures::ScratchDir data{"commands-data"};
  fixtures::ClientFolder client{"commands-client"};
  std::optional<fixtures::ScopedEnv> orvel_dir, server_env;
  std::shared_ptr<service::Service> svc;
};

}  // namespace orvel::commands::testing
