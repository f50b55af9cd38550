#pragma once
// The page's commands called by name through the program's dispatcher and
// runner, on a service over a scratch data folder, one live client folder
// and the devserver.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "app/commands/table.hpp"
#include "core/json/parse.hpp"
#include "devserver/server.hpp"
#include "service/service.hpp"
#include "service/work_line.hpp"
#include "tests/app/commands/page_answer.hpp"
#include "tests/app/commands/page_calls.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/json_text.hpp"
#include "tests/fixtures/scoped_env.hpp"
#include "tests/service/test_support.hpp"

namespace orvel::commands::testing {

using fixtures::ClientFolder;
using fixtures::P;
using fixtures::ScopedEnv;
using fixtures::ScratchDir;

class ScreenTest : public ::testing::Test, protected PageCalls {
 protected:
  ScreenTest() = default;
  explicit ScreenTest(devserver::Options options) : server(std::move(options)) {}

  void SetUp() override {
    ASSERT_TRUE(server.start());
    client.mkdir("conf");
    client.mkdir("minimap");
    orvel_dir.emplace("ORVELBACKUP_ORVEL_DIR", client.dir().string());
    server_env.emplace("ORVELBACKUP_SERVER", server.url());
  }
  void TearDown() override {
    close_calls();
    if (service) service->stop();
  }

  // `line`: whether the work line runs. `data_dir` (else the fixture's own)
  // stands for another computer; a running service is stopped first.
  void start(bool line = false, std::optional<std::filesystem::path> data_dir = std::nullopt) {
    close_calls();
    if (service) service->stop();
    service.reset();
    service::ServiceOptions options;
    options.data_dir = data_dir.value_or(data.dir());
    options.use_credential_store = false;
    options.client_probe = [] { return false; };  // whatever runs on this machine
    service = service::start_service(options, sink);
    work_line = line ? service::start_work_line(service) : nullptr;
    open_calls(service, command_table());
  }

  // The answer of a call that must succeed.
  json::Value ok(std::string_view name, std::string_view args = "{}") {
    Answer a = call(name, args);
    EXPECT_TRUE(a.ok) << name << " " << args << " → " << a.json;
    return P(a.json);
  }
  // The {"code","detail"} of a call that must fail with a UiError.
  json::Value fails(std::string_view name, std::string_view args = "{}") {
    Answer a = call(name, args);
    EXPECT_FALSE(a.ok) << name << " " << args << " → " << a.json;
    return P(a.json);
  }

  // Answers once the work line has done what it holds now (the cycle a
  // sign-in, a setting or save_now asked for) and waits again.
  void wait_for_line() {
    ASSERT_TRUE(work_line);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!work_line->idle()) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "the work line never settled";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Registers through the command; the new account follows a profile of its own.
  void sign_up(const std::string& name = "ana") {
    ok("register", R"({"name":")" + name + R"(","email":")" + name +
                       R"(@example.com","password":"password1"})");
    ASSERT_TRUE(service->settings().profile.has_value());
  }
  std::int64_t profile() const { return *service->settings().profile; }
  std::shared_ptr<const api::ApiClient> api() const { return *service->api_client(); }

  // Requests the devserver received whose path ends in `suffix`.
  std::size_t requests_to(std::string_view suffix) const {
    std::size_t n = 0;
    for (const auto& r : server.requests())
      if (r.path.ends_with(suffix)) ++n;
    return n;
  }

  devserver::Server server;
  ScratchDir data{"screen-data"};
  ClientFolder client{"screen-client"};
  std::optional<ScopedEnv> orvel_dir, server_env;
  std::shared_ptr<service::testing::RecordingSink> sink =
      std::make_shared<service::testing::RecordingSink>();
  std::shared_ptr<service::Service> service;
  std::shared_ptr<service::WorkQueue> work_line;  // when the line runs
};

}  // namespace orvel::commands::testing
