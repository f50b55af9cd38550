#pragma once
// A devserver with one account and profile, and computers that sync
// against it: each its own API client, machine id, client folder and
// state folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/api/account.hpp"
#include "core/api/profiles.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/line_context.hpp"
#include "devserver/server.hpp"
#include "platform/file_read.hpp"
#include "tests/fixtures/client_folder.hpp"

namespace orvel::engine::test_support {

struct Computer {
  explicit Computer(std::string name) : client(name + "-client"), state(name + "-state") {}

  fixtures::ClientFolder client;
  fixtures::ScratchDir state;
  LineContext context;
  bool running = false;

  std::filesystem::path channel_file(std::string_view name) const {
    return state.dir() / "live" / name;
  }
  std::string state_file(std::string_view name) const {
    auto bytes = platform::read_file(channel_file(name));
    return bytes ? *bytes : "(absent)";
  }
};

// A devserver of its own with one account and profile.
class World {
 public:
  World() {
    started = server.start();
    server.set_clock(1'750'000'000);
  }

  // The first computer registers the account and makes the profile; later
  // ones sign in to it.
  std::unique_ptr<Computer> computer(std::string name) {
    auto c = std::make_unique<Computer>(name);
    api::ApiClient api = api::api_client_new(server.url(), std::nullopt);
    api.machine = client::sha256_hex("machine " + name);
    if (!registered) {
      auto r = api::post_register(api, "ana", "ana@example.com", "password1", name, std::nullopt);
      EXPECT_TRUE(r) << r.error().text();
      auto p = api::post_profile(api, "Main", std::nullopt);
      EXPECT_TRUE(p) << p.error().text();
      profile = p ? *p : 0;
      registered = true;
    } else {
      auto r = api::post_login(api, "ana", "password1", std::nullopt, name);
      EXPECT_TRUE(r) << r.error().text();
    }
    c->context.install = client::ClientInstall{c->client.dir(), "15.0", client::Channel::Live};
    c->context.state_folder = c->state.dir();
    c->context.api = std::make_shared<const api::ApiClient>(std::move(api));
    c->context.client_probe = [raw = c.get()] { return raw->running; };
    c->context.pace_factor = [](bool running) { return running ? 3.0 : 1.0; };
    c->context.profile = profile;
    c->context.parts = changes::default_parts();
    return c;
  }

  // A computer with folders of its own on a new profile of the account,
  // signed in like `other`: signing in again costs the server's password hash.
  std::unique_ptr<Computer> computer_on_new_profile(const Computer& other, std::string name) {
    auto c = std::make_unique<Computer>(name);
    c->context = other.context;
    c->context.install.dir = c->client.dir();
    c->context.state_folder = c->state.dir();
    c->context.client_probe = [raw = c.get()] { return raw->running; };
    auto p = api::post_profile(*other.context.api, "Profile " + name, std::nullopt);
    EXPECT_TRUE(p) << p.error().text();
    c->context.profile = p ? *p : 0;
    return c;
  }

  // "METHOD /path" of each request since the last call.
  std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.method + " " + r.path);
    server.clear_requests();
    return out;
  }

  devserver::Server server;
  bool started = false;
  bool registered = false;
  std::int64_t profile = 0;
};

class SyncWorld : public ::testing::Test, public World {
 protected:
  void SetUp() override { ASSERT_TRUE(started); }
};

// An options file in the client's own layout, with one hotkey set.
inline std::string options_file(std::string_view key, std::string_view view_range,
                                std::string_view window = "1,1,800,600") {
  return std::string(R"({"clientWindowOptions":{"rect":")") + std::string(window) +
         R"("},"hotkeyOptions":{"currentHotkeySetName":"Main","hotkeySets":{"Main":{"chatOff":[)" +
         R"({"keysequence":")" + std::string(key) +
         R"(","actionsetting":{"action":"Attack"}}]}}},"news":{"seen":3},"options":{"viewRange":)" +
         std::string(view_range) + R"(},"survey":{"done":true}})";
}

}  // namespace orvel::engine::test_support
