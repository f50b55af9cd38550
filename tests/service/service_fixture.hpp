#pragma once
// A service over a scratch data folder, one client installation and the
// devserver, with a recording sink and a clock the test moves.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/api/account.hpp"
#include "devserver/server.hpp"
#include "platform/clock.hpp"
#include "service/service.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/scoped_env.hpp"
#include "tests/service/test_support.hpp"

namespace orvel::service::testing {

using fixtures::ClientFolder;
using fixtures::ScopedEnv;
using fixtures::ScratchDir;

// The credential store is used only where a test asks for it.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    client.mkdir("conf");
    orvel_dir.emplace("ORVELBACKUP_ORVEL_DIR", client.dir().string());
    server_env.emplace("ORVELBACKUP_SERVER", server.url());
  }

  std::shared_ptr<Service> start(bool use_store = false) {
    ServiceOptions options;
    options.data_dir = data.dir();
    options.use_credential_store = use_store;
    options.clock = &clock;
    // The work line's own tests start it where they need it.
    options.client_probe = [] { return false; };  // whatever runs on this machine
    return start_service(options, sink);
  }

  // A new account on the devserver; its token.
  std::string register_account(const std::string& name) {
    api::ApiClient c = api::api_client_new(server.url(), std::nullopt);
    c.machine = "machine-" + name;
    auto login = api::post_register(c, name, name + "@example.com", "password1", "pc", {});
    EXPECT_TRUE(login) << login.error().text();
    return login ? login->token : "";
  }

  devserver::Server server;
  ScratchDir data{"service-data"};
  ClientFolder client{"service-client"};
  std::optional<ScopedEnv> orvel_dir, server_env;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  platform::ManualClock clock{1'750'000'000'000'000'000, 5'000'000'000};
};

}  // namespace orvel::service::testing
