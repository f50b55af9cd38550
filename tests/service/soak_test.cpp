// Many cycles of one computer with random edits and scripted server
// failures (errors, and replies that come too late for the client's time
// limit), one of them a refused sign-in token. At the end the cloud's last
// version is the folder, byte for byte, and the service leaves no temporary
// file, descriptor or thread behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "core/api/lines.hpp"
#include "core/api/profiles.hpp"
#include "core/client/options.hpp"
#include "core/client/sha256.hpp"
#include "platform/atomic_file.hpp"
#include "tests/service/line_answer.hpp"
#include "tests/service/line_fixture.hpp"

using namespace orvel;
using namespace orvel::service;
using namespace orvel::service::testing;
namespace fs = std::filesystem;

namespace {

std::size_t count_entries(const char* dir) {
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

bool has_temporaries(const fs::path& dir) {
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().ends_with(platform::kTempSuffix) ||
        e.path().extension() == ".tmp")
      return true;
  return false;
}

}  // namespace

TEST(Soak, TwoHundredCyclesWithFailuresLeaveTheCloudEqualToTheFolder) {
  devserver::Server server;
  ASSERT_TRUE(server.start());
  {
    api::ApiClient c = api::api_client_new(server.url(), std::nullopt);
    c.machine = "setup";
    ASSERT_TRUE(api::post_register(c, "sol", "sol@example.com", "password1", "pc", {}));
  }
  Computer pc("soak");
  pc.client.options("{\n    \"hotkeyOptions\": {\n        \"k\": 0\n    }\n}\n");
  pc.client.write("characterdata/1/bars.bin", "0");
  pc.client.mkdir("minimap");
  platform::ManualClock clock{1'750'000'000'000'000'000, 5'000'000'000};

  const std::size_t fds_before = count_entries("/proc/self/fd");
  const std::size_t threads_before = count_entries("/proc/self/task");
  std::mt19937 rng(20261216);
  const char* failing[][2] = {{"GET", "/api/v1/lines/live/latest"},
                              {"POST", "/api/v1/lines/live/versions"},
                              {"POST", "/api/v1/blobs/missing"},
                              {"GET", "/api/v1/choice"},
                              {"GET", "/api/v1/profiles"}};
  // A request the server answers later than the client waits gives up at
  // the client's limit: short here, so each one costs a few real seconds,
  // and few of them, so the test stays well inside its time on a slow
  // machine. Ordinary requests on this computer take a small part of it.
  api::AgentOptions http;
  http.total = std::chrono::seconds(4);
  const auto late = http.total + std::chrono::seconds(2);
  constexpr int kMaxTimeouts = 6;
  int cycles = 0, failures = 0, timeouts = 0, gave_up = 0;
  {
    Line line(pc, server.url(), clock, "sol", {}, nullptr, true, http);
    for (int i = 0; i < 200; ++i) {
      const auto seen = line.queue->taken(WorkMessage::Kind::Changed);
      switch (rng() % 3) {
        case 0:
          pc.client.options("{\n    \"hotkeyOptions\": {\n        \"k\": " +
                            std::to_string(rng() % 1000) + "\n    }\n}\n");
          break;
        case 1:
          pc.client.write("characterdata/" + std::to_string(1 + rng() % 3) + "/bars.bin",
                          std::to_string(rng()));
          break;
        default:
          pc.client.write("minimap/map_" + std::to_string(rng() % 5) + ".bin",
                          std::string(1 + rng() % 3000, static_cast<char>('a' + rng() % 26)));
      }
      if (rng() % 4 == 0 && i != 100) {
        const auto& route = failing[rng() % std::size(failing)];
        devserver::Scripted fail;
        fail.once = true;
        const auto pick = rng() % 3;
        if (pick == 2 && timeouts < kMaxTimeouts) {
          // Would be a success, but comes after the client gave up.
          fail.delay = std::chrono::duration_cast<std::chrono::milliseconds>(late);
          fail.body = "{}";
          ++timeouts;
        } else {
          fail.status = pick % 2 ? 500 : 503;
        }
        server.script(route[0], route[1], fail);
        ++failures;
      }
      if (i == 100) {
        // Failures still waiting for their route must not take the refusal's
        // turn.
        server.clear_scripts();
        devserver::Scripted refused;
        refused.status = 401;
        refused.body = R"({"error": "unauthorized", "detail": ""})";
        refused.once = true;
        server.script("GET", "/api/v1/lines/live/latest", refused);
      }
      // Half the cycles come from the quiet time after the edit, half from
      // save-now.
      if (i % 2) {
        line.changes_seen(seen);
        line.advance(kQuietNanos);
      } else {
        line.service->save_now();
        line.settle();
      }
      ++cycles;
      // The client gave up waiting for an answer: "timeout", where a
      // refusal without a usable body reads "network", "HTTP <status>".
      if (auto st = line.service->status();
          !st.installs.empty() && st.installs[0].error && st.installs[0].error->code == "timeout")
        ++gave_up;
      if (i == 100) {
        auto st = line.service->status();
        ASSERT_FALSE(st.signed_in);
        ASSERT_TRUE(st.signed_out);
        // The user signs in again and takes up the profile.
        api::ApiClient c = make_api_client(*line.service, std::nullopt);
        auto login = api::post_login(c, "sol", "password1", std::nullopt, "pc");
        ASSERT_TRUE(login);
        finish_sign_in(*line.service, login->user, std::move(c));
        if (line.service->status().needs_profile) {
          auto profiles = api::get_profiles(**line.service->api_client());
          ASSERT_TRUE(profiles);
          auto used =
              wait_for_answer(*line.service, use_profile_body, profiles->profiles.front().id);
          ASSERT_TRUE(used) << used.error().code;
        }
        line.settle();
      }
    }
    server.clear_scripts();
    line.service->save_now();
    line.settle();
    auto st = line.service->status();
    ASSERT_TRUE(st.signed_in);
    ASSERT_EQ(st.installs.size(), 1u);
    EXPECT_FALSE(st.installs[0].error) << st.installs[0].error->code;
  }
  EXPECT_EQ(cycles, 200);
  EXPECT_GT(failures, 20);
  EXPECT_EQ(timeouts, kMaxTimeouts);
  EXPECT_GT(gave_up, 0);
  EXPECT_FALSE(has_temporaries(pc.client.dir()));
  EXPECT_FALSE(has_temporaries(pc.data.dir()));
  // Sockets the server side still holds close as it sees the client go; one
  // it held from set-up may close too, so fewer is no leak.
  EXPECT_TRUE(eventually([&] { return count_entries("/proc/self/fd") <= fds_before; }, 10))
      << count_entries("/proc/self/fd") << " descriptors, " << fds_before << " before";
  EXPECT_TRUE(eventually([&] { return count_entries("/proc/self/task") <= threads_before; }, 10))
      << count_entries("/proc/self/task") << " threads, " << threads_before << " before";

  // The cloud's last version against the folder.
  api::ApiClient c = api::api_client_new(server.url(), std::nullopt);
  c.machine = "check";
  auto login = api::post_login(c, "sol", "password1", std::nullopt, "check");
  ASSERT_TRUE(login);
  c.token = login->token;
  auto profiles = api::get_profiles(c);
  ASSERT_TRUE(profiles);
  ASSERT_EQ(profiles->profiles.size(), 1u);
  auto latest = api::get_latest_version(c, profiles->profiles.front().id, client::Channel::Live);
  ASSERT_TRUE(latest && *latest);
  std::map<std::string, std::string> cloud, local;
  for (const auto& f : (*latest)->file_list) {
    auto bytes = api::get_blob(c, f.sha256);
    ASSERT_TRUE(bytes);
    cloud[f.path] = *bytes;
  }
  for (const auto& e : fs::recursive_directory_iterator(pc.client.dir())) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), pc.client.dir()).generic_string();
    std::string bytes = pc.client.read(rel);
    if (rel == "conf/clientoptions.json") bytes = *client::strip_options(bytes);
    local[rel] = bytes;
  }
  EXPECT_EQ(cloud, local);
}
