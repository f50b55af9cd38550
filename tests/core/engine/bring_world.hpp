#pragma once
// One account on an in-process devserver and any number of computers, each
// with its own client folder, state folder, API client and client probe: the
// real server over real HTTP, real folders.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "core/api/account.hpp"
#include "core/api/lines.hpp"
#include "core/api/profiles.hpp"
#include "core/client/category.hpp"
#include "core/client/options.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/line_context.hpp"
#include "devserver/server.hpp"
#include "tests/fixtures/client_folder.hpp"

namespace orvel::engine_test {

using Files = std::map<std::string, std::string>;  // relative path → bytes

struct Pc {
  explicit Pc(std::string name) : client(name + "-client"), state(name + "-state") {}
  fixtures::ClientFolder client;
  fixtures::ScratchDir state;
  std::shared_ptr<api::ApiClient> api;
  bool running = false;
  // When set, answers the probe instead of `running` (for a client that
  // starts part way through a step).
  std::function<bool()> probe;
  changes::PartSet parts = changes::default_parts();
  std::int64_t profile = 0;
  // What recovery told, step by step.
  std::vector<engine::Recovery> recovered;

  engine::LineContext context() {
    engine::LineContext c;
    c.install = client::ClientInstall{client.dir(), std::nullopt, client::Channel::Live};
    c.state_folder = state.dir();
    c.api = api;
    c.client_probe = [this] { return probe ? probe() : running; };
    c.pace_factor = [](bool) { return 1.0; };
    c.profile = profile;
    c.parts = parts;
    c.recovered = [this](const engine::Recovery& r) { recovered.push_back(r); };
    return c;
  }
  void write(const Files& files) const {
    for (const auto& [path, bytes] : files) client.write(path, bytes);
  }
};

class BringWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    auto a = fresh_api("machine-a");
    ASSERT_TRUE(
        api::post_register(*a, "ana", "ana@example.com", "password1", "pc-a", std::nullopt));
    auto id = api::post_profile(*a, "main", std::nullopt);
    ASSERT_TRUE(id) << id.error().text();
    profile = *id;
    ASSERT_TRUE(api::post_profile_use(*a, profile));
    first_api = a;
  }

  std::shared_ptr<api::ApiClient> fresh_api(std::string machine) {
    auto c = std::make_shared<api::ApiClient>(api::api_client_new(server.url(), std::nullopt));
    c->machine = std::move(machine);
    return c;
  }

  // The first computer holds the account's first sign-in; later ones sign in.
  std::unique_ptr<Pc> computer(std::string name) {
    auto pc = std::make_unique<Pc>(name);
    if (!first_used) {
      pc->api = first_api;
      first_used = true;
    } else {
      pc->api = fresh_api("machine-" + name);
      EXPECT_TRUE(api::post_login(*pc->api, "ana", "password1", std::nullopt, "pc-" + name));
    }
    pc->profile = profile;
    return pc;
  }

  // Uploads the contents and posts them as a version of the live line
  // straight through the API; answers the stored version.
  api::Version post_files(const Files& files, const std::string& reason = "change") {
    std::vector<client::Entry> entries;
    for (const auto& [path, bytes] : files) {
      auto category = client::category_of(path);
      EXPECT_TRUE(category) << path;
      client::Entry e{*category, path, bytes.size(), client::sha256_hex(bytes), 1000, std::nullopt};
      if (*category == client::Category::Options) e.compare = *client::options_hash(bytes);
      EXPECT_TRUE(api::put_blob(*first_api, e.sha256, bytes));
      entries.push_back(std::move(e));
    }
    auto posted = api::post_version(*first_api, profile, client::Channel::Live, entries, {}, reason,
                                    std::nullopt, std::nullopt);
    EXPECT_TRUE(posted) << posted.error().text();
    auto version = api::get_version_at(*first_api, "versions/" + std::to_string(posted->version));
    EXPECT_TRUE(version) << version.error().text();
    return *version;
  }

  devserver::Server server;
  std::int64_t profile = 0;
  std::shared_ptr<api::ApiClient> first_api;
  bool first_used = false;
};

// An options file in the layout the client and the options writer use.
inline std::string options_text(const std::string& json) {
  auto parsed = client::parse_options(json);
  EXPECT_TRUE(parsed) << json;
  return client::options_to_pretty_json(*parsed);
}

}  // namespace orvel::engine_test
