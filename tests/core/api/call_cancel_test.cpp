// What a cycle's give-up reaches, over real HTTP: a read under way stops at
// once and later requests are not sent; a request that changes the server
// is never cut short, and a give-up that came between two requests, seen by
// nobody yet, waits for the step that such a request began.
#include "core/api/call_cancel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/api/transport.hpp"
#include "devserver/server.hpp"
#include "tests/service/silent_listener.hpp"

using namespace orvel;
using namespace orvel::api;

namespace {

using Reach = CallCancel::Reach;

// Long limits: whatever ends here ends because it was given up.
AgentOptions patient() {
  AgentOptions http;
  http.connect = std::chrono::minutes(10);
  http.total = std::chrono::minutes(10);
  return http;
}

bool eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::size_t posts(const devserver::Server& server) {
  std::size_t n = 0;
  for (const auto& r : server.requests()) n += r.method == "POST";
  return n;
}

}  // namespace

TEST(CycleGiveUp, AReadUnderWayStopsAndNothingIsSentAfterIt) {
  service::testing::SilentListener silent;
  ASSERT_TRUE(silent.listening());
  ApiClient client = api_client_new(silent.url() + "/", "tok", patient());
  auto cancel = std::make_shared<CallCancel>(Reach::Reads);
  std::thread giver([&] {
    if (eventually([&] { return silent.accepted() >= 1; })) cancel->cancel();
  });
  std::expected<json::Value, ApiError> read, write;
  {
    CancelScope scope(cancel);
    read = get_json(client, "me");
    // The caller saw its read fail: a write after it is not sent.
    write = post_json(client, "profiles", json::Value::object());
  }
  giver.join();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ApiError::Kind::Network);
  EXPECT_FALSE(write);
  EXPECT_TRUE(cancel->cancelled());
  EXPECT_EQ(silent.accepted(), 1);
}

TEST(CycleGiveUp, AWriteGoesToItsEndAndTheGiveUpWaitsForItsStep) {
  devserver::Server server;
  ASSERT_TRUE(server.start());
  ApiClient client = api_client_new(server.url() + "/", std::nullopt, patient());
  devserver::Scripted slow;
  slow.body = "{}";
  slow.delay = std::chrono::milliseconds(300);
  server.script("POST", "/api/v1/slow", slow);
  devserver::Scripted quick;
  quick.body = "{}";
  server.script("POST", "/api/v1/quick", quick);
  server.script("GET", "/api/v1/read", quick);

  // Given up while a write is under way: the write ends as the server
  // answers it, and so does the rest of its step.
  auto during = std::make_shared<CallCancel>(Reach::Reads);
  {
    CancelScope scope(during);
    std::thread giver([&] {
      if (eventually([&] { return posts(server) >= 1; })) during->cancel();
    });
    EXPECT_TRUE(post_json(client, "slow", json::Value::object()));
    giver.join();
    EXPECT_FALSE(during->cancelled());
    EXPECT_TRUE(get_json(client, "read"));
    during->release();  // the step is over: now it is given up
    EXPECT_TRUE(during->cancelled());
    EXPECT_FALSE(get_json(client, "read"));
  }

  // Given up between two requests: a write that comes next is still sent
  // (nothing was cut short for the give-up yet), and holds it off.
  auto between = std::make_shared<CallCancel>(Reach::Reads);
  {
    CancelScope scope(between);
    between->cancel();
    const std::size_t before = posts(server);
    EXPECT_TRUE(post_json(client, "quick", json::Value::object()));
    EXPECT_EQ(posts(server), before + 1);
    EXPECT_FALSE(between->cancelled());
    between->release();
    EXPECT_FALSE(get_json(client, "read"));
  }

  // A write into the client folder holds it off the same way; a page
  // call's give-up knows no such step.
  auto held = std::make_shared<CallCancel>(Reach::Reads);
  held->cancel();
  held->hold();
  EXPECT_FALSE(held->cancelled());
  held->release();
  EXPECT_TRUE(held->cancelled());
  auto page = std::make_shared<CallCancel>();
  page->cancel();
  page->hold();
  EXPECT_TRUE(page->cancelled());
  {
    CancelScope scope(page);
    EXPECT_FALSE(post_json(client, "quick", json::Value::object()));
  }
}
