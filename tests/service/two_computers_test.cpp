// The whole service on two computers that share one account: one saves a
// hotkey change after the quiet time, the other brings it, at once while
// its client is closed, or after the client closes.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/api/lines.hpp"
#include "core/api/profiles.hpp"
#include "core/client/sha256.hpp"
#include "tests/service/line_answer.hpp"
#include "tests/service/line_fixture.hpp"

using namespace orvel;
using namespace orvel::service;
using namespace orvel::service::testing;

namespace {

std::string options_with(const std::string& hotkey) {
  return "{\n    \"gameOptions\": {\n        \"fov\": 1\n    },\n    \"hotkeyOptions\": {\n"
         "        \"attack\": \"" +
         hotkey + "\"\n    }\n}\n";
}

class TwoComputers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    api::ApiClient c = api::api_client_new(server.url(), std::nullopt);
    c.machine = "setup";
    ASSERT_TRUE(api::post_register(c, "ana", "ana@example.com", "password1", "pc", {}));
    a.client.options(options_with("F1"));
    a.client.write("characterdata/1/hotbars.bin", "bars");
    b.client.options(options_with("F9"));  // a fresh client: no characters, no minimap
  }

  // The cloud's latest live version, as a third party reads it.
  std::optional<api::Version> latest(const Line& line) {
    auto held = line.service->api_client();
    auto profile = line.service->settings().profile;
    auto st = line.service->status();
    EXPECT_TRUE(held && profile) << "signed in " << st.signed_in << ", signed out " << st.signed_out
                                 << ", needs profile " << st.needs_profile;
    if (!held || !profile) return std::nullopt;
    const auto& client = *held;
    auto v = api::get_latest_version(*client, *profile, client::Channel::Live);
    EXPECT_TRUE(v);
    return v ? *v : std::nullopt;
  }

  static engine::Outcome::Kind last_of(const Line& line) {
    auto st = line.service->status();
    EXPECT_EQ(st.installs.size(), 1u);
    EXPECT_FALSE(st.installs.empty() || st.installs[0].error) << st.installs[0].error->code;
    return st.installs.empty() || !st.installs[0].last ? engine::Outcome::Kind::Nothing
                                                       : st.installs[0].last->kind;
  }

  devserver::Server server;
  platform::ManualClock clock{1'750'000'000'000'000'000, 5'000'000'000};
  Computer a{"a"}, b{"b"};
};

}  // namespace

TEST_F(TwoComputers, AChangeTravelsAfterTheQuietTimeAndWaitsForAClosedClient) {
  std::int64_t first_version = 0;
  {
    // A's first cycle runs at start and saves the first version.
    Line line(a, server.url(), clock, "ana");
    auto v1 = latest(line);
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->reason, "first");
    first_version = v1->id;
  }
  {
    // B is fresh: it joins the one profile and receives the cloud's files.
    Line line(b, server.url(), clock, "ana");
    EXPECT_EQ(last_of(line), engine::Outcome::Kind::Restored);
    EXPECT_NE(b.client.read("conf/clientoptions.json").find("\"F1\""), std::string::npos);
    EXPECT_EQ(b.client.read("characterdata/1/hotbars.bin"), "bars");
  }
  {
    // A changes a hotkey: nothing before the quiet time, a version after it.
    Line line(a, server.url(), clock, "ana");
    const auto seen = line.queue->taken(WorkMessage::Kind::Changed);
    replace_client_file(a.client, "conf/clientoptions.json", options_with("F2"));
    line.changes_seen(seen);
    line.advance(9 * kSecond);
    EXPECT_EQ(latest(line)->id, first_version);
    line.advance(1 * kSecond);
    auto v2 = latest(line);
    ASSERT_TRUE(v2);
    EXPECT_NE(v2->id, first_version);
    EXPECT_EQ(v2->reason, "change");
    EXPECT_EQ(last_of(line), engine::Outcome::Kind::Saved);
  }
  {
    // B's client runs: the version waits; once the client closes, the next
    // poll sees it and the cycle of that turn brings the version.
    b.client_running = true;
    Line line(b, server.url(), clock, "ana");
    EXPECT_EQ(last_of(line), engine::Outcome::Kind::WaitingClient);
    EXPECT_TRUE(line.service->status().client_open);
    EXPECT_NE(b.client.read("conf/clientoptions.json").find("\"F1\""), std::string::npos);
    b.client_running = false;
    const auto seen = line.queue->taken(WorkMessage::Kind::Changed);
    line.advance(30 * kSecond);
    EXPECT_FALSE(line.service->status().client_open);
    EXPECT_EQ(last_of(line), engine::Outcome::Kind::Pulled);
    EXPECT_NE(b.client.read("conf/clientoptions.json").find("\"F2\""), std::string::npos);
    // The watcher sees the version's files come in: saved already, they
    // are no change of B's.
    line.changes_seen(seen);
    EXPECT_FALSE(line.service->status().pending);
  }
}

TEST_F(TwoComputers, ARequestSentDuringACycleWaitsForIt) {
  std::int64_t first_version = 0;
  {
    Line line(a, server.url(), clock, "ana");
    first_version = latest(line)->id;
    a.client.options(options_with("F2"));
    line.service->save_now();
    line.settle();
  }
  // B's cycle stops inside the engine (at its client check before bringing
  // the version) until the test lets it go; meanwhile a go_back is sent.
  std::mutex log_mutex;
  std::vector<std::string> log;
  auto note = [&](std::string what) {
    std::lock_guard lock(log_mutex);
    log.push_back(std::move(what));
  };
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  std::atomic<int> probes{0};
  engine::ClientProbe probe = [&] {
    // The first call is the start-up poll, the second the cycle's check.
    if (++probes == 2) {
      note("cycle in the engine");
      entered.set_value();
      released.wait();
      note("cycle goes on");
    }
    return false;
  };
  class NotingSink final : public StatusSink {
   public:
    explicit NotingSink(std::function<void(std::string)> note) : note_(std::move(note)) {}
    void call(const Status& st) override {
      if (st.working != working_) note_(st.working ? "cycle began" : "cycle ended");
      working_ = st.working;
    }

   private:
    std::function<void(std::string)> note_;
    bool working_ = false;
  };
  Line line(b, server.url(), clock, "ana", probe, std::make_shared<NotingSink>(note),
            /*settle_at_start=*/false);
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto answer = std::async(std::launch::async, [&] {
    note("go_back sent");
    auto a = wait_for_answer(*line.service, GoBack{client::Channel::Live, first_version});
    note("go_back answered");
    return a;
  });
  ASSERT_TRUE(eventually([&] { return line.queue->queued() == 1; }));
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  release.set_value();
  auto got = answer.get();
  ASSERT_TRUE(got) << got.error().code << " " << got.error().detail;
  EXPECT_EQ((*got)["outcome"], "saved");
  line.settle();
  std::lock_guard lock(log_mutex);
  EXPECT_EQ(log, (std::vector<std::string>{"cycle began", "cycle in the engine", "go_back sent",
                                           "cycle goes on", "cycle ended", "go_back answered"}));
  // The cloud now holds the older files again, saved as a restore.
  auto v = latest(line);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->reason, "restore");
  EXPECT_EQ(v->restored_from, first_version);
  EXPECT_NE(b.client.read("conf/clientoptions.json").find("\"F1\""), std::string::npos);
}

// What B's user changes while A's version comes in stays B's own change: it
// is shown as waiting and saved after the quiet time, never taken for the
// version's files, which are saved already. The change comes once the
// version's files are fetched, just before they are written.
TEST_F(TwoComputers, WhatTheUserChangesWhileAVersionComesInIsSavedAfterTheQuietTime) {
  { Line line(a, server.url(), clock, "ana"); }
  {
    Line line(b, server.url(), clock, "ana");
    ASSERT_EQ(last_of(line), engine::Outcome::Kind::Restored);
  }
  {
    Line line(a, server.url(), clock, "ana");
    const auto seen = line.queue->taken(WorkMessage::Kind::Changed);
    replace_client_file(a.client, "conf/clientoptions.json", options_with("F2"));
    line.changes_seen(seen);
    line.advance(10 * kSecond);
    ASSERT_EQ(last_of(line), engine::Outcome::Kind::Saved);
  }
  auto fetched = [&] {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(b.data.dir(), ec), end; !ec && it != end;
         it.increment(ec))
      if (it->path().filename() == "incoming" && !std::filesystem::is_empty(it->path(), ec))
        return true;
    return false;
  };
  std::atomic<bool> changed{false};
  engine::ClientProbe probe = [&] {
    if (!changed && fetched()) {
      b.client.write("characterdata/1/hotbars.bin", "bars, moved");
      changed = true;
    }
    return false;
  };
  Line line(b, server.url(), clock, "ana", probe);
  ASSERT_EQ(last_of(line), engine::Outcome::Kind::Pulled);
  ASSERT_TRUE(changed);
  EXPECT_NE(b.client.read("conf/clientoptions.json").find("\"F2\""), std::string::npos);
  ASSERT_TRUE(eventually([&] { return line.service->status().pending; }, 10));
  line.settle();
  EXPECT_EQ(line.service->status().pending_from, PendingFrom::Change);

  line.advance(10 * kSecond);
  EXPECT_FALSE(line.service->status().pending);
  auto v = latest(line);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->reason, "change");
  bool holds = false;
  for (const auto& f : v->file_list)
    if (f.path == "characterdata/1/hotbars.bin")
      holds = f.sha256 == client::sha256_hex(std::string_view("bars, moved"));
  EXPECT_TRUE(holds);
}
