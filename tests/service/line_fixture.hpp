#pragma once
// Whole services with their work lines in virtual time, against the
// devserver. Each computer has its own data and client folder; the client
// folder is named through ORVELBACKUP_ORVEL_DIR, so only one computer's
// line runs at a time and the test switches between them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/api/account.hpp"
#include "devserver/server.hpp"
#include "platform/clock.hpp"
#include "service/service.hpp"
#include "service/sign_in.hpp"
#include "service/work_line.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/scoped_env.hpp"
#include "tests/service/test_support.hpp"

namespace orvel::service::testing {

// Waits, in real time and bounded, for a condition another thread brings
// about (the line finishing its turn, the kernel delivering an event).
inline bool eventually(const std::function<bool()>& done, int seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Replaces a client file the way the client does, by a rename, here from a
// file beside the client's folders that the watcher ignores: the watcher
// sees exactly one relevant event, so the quiet time starts once and only
// then (a write in place gives several events, and a late one would start
// it again after the test moved the clock).
inline void replace_client_file(const fixtures::ClientFolder& client, std::string_view relative,
                                std::string_view bytes) {
  const std::filesystem::path staged = client.write("replacing.new", bytes);
  std::filesystem::rename(staged, client.path(relative));
}

struct Computer {
  explicit Computer(const std::string& name) : data(name + "-data"), client(name + "-client") {}
  fixtures::ScratchDir data;
  fixtures::ClientFolder client;
  std::atomic<bool> client_running{false};
};

class Line {
 public:
  Line(Computer& computer, const std::string& server_url, platform::ManualClock& clock,
       const std::string& user, engine::ClientProbe probe = {},
       std::shared_ptr<StatusSink> status_sink = nullptr, bool settle_at_start = true,
       api::AgentOptions http = {})
      : computer_(computer), clock_(clock) {
    env_.emplace("ORVELBACKUP_ORVEL_DIR", computer.client.dir().string());
    server_env_.emplace("ORVELBACKUP_SERVER", server_url);
    ServiceOptions options;
    options.data_dir = computer.data.dir();
    options.use_credential_store = false;
    options.clock = &clock;
    options.http = http;
    if (!probe) probe = [&computer] { return computer.client_running.load(); };
    options.client_probe = probe;
    service = start_service(options, status_sink ? status_sink : sink);
    // Always a fresh sign-in: the computers share this machine's identifier,
    // so the server counts them as one device and each sign-in ends the
    // session the other one saved.
    {
      api::ApiClient c = make_api_client(*service, std::nullopt);
      auto login = api::post_login(c, user, "password1", std::nullopt, "pc");
      EXPECT_TRUE(login) << login.error().text();
      if (login) finish_sign_in(*service, login->user, std::move(c));
    }
    queue = start_work_line(service, LineEnv{{}, &clock});
    if (settle_at_start) settle();
  }
  ~Line() { stop(); }

  // The line has handled everything sent to it and waits.
  void settle() {
    ASSERT_TRUE(eventually([&] { return queue->idle(); }));
  }

  // Moves virtual time and lets the line act on it.
  void advance(std::int64_t nanos) {
    settle();
    const auto before = queue->waits();
    clock_.advance(nanos);
    queue->nudge();
    ASSERT_TRUE(eventually([&] { return queue->waits() > before && queue->idle(); }));
  }

  // Waits for the watcher's Changed messages after a file edit.
  void changes_seen(std::uint64_t before) {
    ASSERT_TRUE(eventually([&] { return queue->taken(WorkMessage::Kind::Changed) > before; }, 10));
    settle();
  }

  void stop() {
    if (!service) return;
    service->stop();
    ASSERT_TRUE(eventually([&] { return queue->closed(); }));
    // The line's own reference goes last, as its thread ends.
    ASSERT_TRUE(eventually([&] { return service.use_count() == 1; }));
    service.reset();
  }

  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<Service> service;
  std::shared_ptr<WorkQueue> queue;

 private:
  Computer& computer_;
  platform::ManualClock& clock_;
  std::optional<fixtures::ScopedEnv> env_, server_env_;
};

}  // namespace orvel::service::testing
