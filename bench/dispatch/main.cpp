// The page's call path under load, two ways.
//
// A page call with a 1 MB argument, from the bridge message to the first
// line of the command's body, against one parse of the same message: the
// arguments are read once on their way through the one command table, never
// written and parsed again. Two rows are timed, both run on the commands'
// executor: save_text's content (the shell's own row) and a family row's
// meta (run by its course beside the service); the figure is the slower.
//
// Then 3,000 page calls that wait for the work line, which is held up by a
// cycle on a server that takes connections and never answers: the threads
// the process has while they wait, and how soon a quick call made behind
// them answers. A waiting call holds no thread, so neither grows with them.
// Then 300 signed-in calls held by that server fill every thread and place
// their lane has, and calls that need no server (the shell's own, a local
// row, a request for the line) are timed behind them.
// Last, against a server that answers, 40 page calls held by one endpoint
// that never answers, and requests of the work line's own to another
// endpoint timed behind them: the line has connections of its own.
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/commands/frame.hpp"
#include "app/commands/runner.hpp"
#include "app/commands/table.hpp"
#include "app/shell/bridge_message.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/wiring.hpp"
#include "bench/folder/client_folder.hpp"
#include "bench/folder/timing.hpp"
#include "core/api/http_agent.hpp"
#include "core/api/transport.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "devserver/server.hpp"
#include "service/service.hpp"
#include "service/settings.hpp"
#include "service/sign_in.hpp"
#include "service/token_store.hpp"
#include "service/work_line.hpp"
#include "tests/fixtures/no_desktop.hpp"

using namespace orvel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kArgumentBytes = 1'000'000;
constexpr int kRuns = 50;

// A text as save_text is given one: lines of words and codes, with the
// quotes and tabs that the message escapes.
std::string big_text() {
  std::string out;
  int n = 0;
  while (out.size() < kArgumentBytes) {
    out += "code " + std::to_string(100000 + n % 899999) + "\t\"recovery\" línea ";
    out += std::to_string(n++) + "\n";
  }
  out.resize(kArgumentBytes);
  return out;
}

std::string invoke_text(std::string_view name, json::Value args) {
  json::Value message = json::Value::object();
  message["kind"] = "invoke";
  message["name"] = std::string(name);
  message["args"] = std::move(args);
  return json::write(message);
}

// Notes when a body starts and the size of the argument it was handed.
class FirstLine {
 public:
  void reached(std::size_t size) {
    const auto now = Clock::now();
    {
      std::lock_guard lock(mutex_);
      at_ = now;
      size_ = size;
      done_ = true;
    }
    changed_.notify_all();
  }
  void arm() {
    std::lock_guard lock(mutex_);
    done_ = false;
  }
  Clock::time_point wait(std::size_t size) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; }))
      bench::die("the body was never reached");
    if (size_ != size) bench::die("the body was handed another argument");
    return at_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  Clock::time_point at_;
  std::size_t size_ = 0;
};

// save_text's body, which writes nothing.
class Updates : public shell::UpdatePort {
 public:
  explicit Updates(FirstLine& first) : first_(first) {}
  std::expected<std::string, service::UiError> save_text(const std::string&,
                                                         const std::string& content) override {
    first_.reached(content.size());
    return std::string("/dev/null");
  }
  std::expected<json::Value, service::UiError> update_check() override { return nullptr; }
  std::expected<json::Value, service::UiError> update_install(const std::function<void()>&,
                                                              const Restart&) override {
    return nullptr;
  }

 private:
  FirstLine& first_;
};

class QuietSink : public service::StatusSink {
 public:
  void call(const service::Status&) override {}
};

constexpr int kWaitingCalls = 3000;
constexpr int kQuickCalls = 20;
constexpr int kHeldCalls = 300;

// A server on 127.0.0.1 that takes connections and never answers: nobody
// accepts on its socket, so the kernel completes each connection and the
// request waits. Closing it resets them all.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 64) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      bench::die("the silent server cannot listen");
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { close(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::size_t process_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

template <class F>
bool wait_until(F done, std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void invoke_replying(shell::Dispatcher& dispatcher, const char* name, const char* args,
                     std::function<void(const std::string&)> then) {
  auto message = shell::parse_bridge_message(invoke_text(name, *json::parse(args)));
  if (!message) bench::die("bridge message refused: " + message.error());
  dispatcher.invoke_handler(std::get<shell::InvokeMessage>(std::move(*message)), std::move(then));
}

// One call, timed until its reply; a reply other than a success fails the
// run.
double seconds_to_answer(shell::Dispatcher& dispatcher, const char* name, const char* args) {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::string> reply;
  const auto start = Clock::now();
  invoke_replying(dispatcher, name, args, [&](const std::string& text) {
    std::lock_guard lock(mutex);
    reply = text;
    done.notify_all();
  });
  std::unique_lock lock(mutex);
  if (!done.wait_for(lock, std::chrono::seconds(60), [&] { return reply.has_value(); }))
    bench::die(std::string(name) + " did not answer within 60 s");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!reply->starts_with("{\"ok\":"))
    bench::die(std::string(name) + " answered " + *reply + " after " + std::to_string(seconds) +
               " s");
  return seconds;
}

// `count` calls one after the other, taken in turn from `calls`: the
// slowest.
double slowest_answer(shell::Dispatcher& dispatcher,
                      std::initializer_list<std::pair<const char*, const char*>> calls, int count) {
  double slowest = 0;
  for (int i = 0; i < count; ++i) {
    const auto& [name, args] = *(calls.begin() + i % calls.size());
    slowest = std::max(slowest, seconds_to_answer(dispatcher, name, args));
  }
  return slowest;
}

constexpr int kHeldPageCalls = 40;
constexpr int kLineCalls = 5;

// Page calls held by an endpoint that takes their requests and never
// answers, and then requests of the work line's own to another endpoint of
// the same server, which answers at once: the slowest of those. The line
// has connections of its own, so it never waits for the page calls'.
double line_call_behind_held_page_calls(const std::filesystem::path& scratch) {
  devserver::Server server;
  if (!server.start()) bench::die("the local server did not start");
  ::setenv("ORVELBACKUP_SERVER", server.url().c_str(), 1);
  service::ServiceOptions options;
  options.data_dir = scratch / "held-data";
  options.use_credential_store = false;
  options.client_probe = [] { return false; };
  auto svc = service::start_service(options, std::make_shared<QuietSink>());

  auto rows = commands::command_table();
  // A request of the line's to the server, as its cycle sends them.
  rows.push_back(commands::command("bench_line_devices", commands::course::work_line,
                                   [](const service::LineCall& line) -> service::LineAnswer {
                                     auto client = service::api_client_of(line.service);
                                     if (!client) return std::unexpected(client.error());
                                     auto devices = api::get_json(**client, "devices");
                                     if (!devices)
                                       return std::unexpected(
                                           service::api_error_to_ui(devices.error()));
                                     return std::move(*devices);
                                   }));
  commands::PooledRunner runner(svc);
  shell::App app{std::make_shared<wiring::ServiceHandle>(svc)};
  shell::Links links;
  fixtures::NoDesktop desktop;
  shell::Dispatcher dispatcher({app, links, desktop, nullptr}, std::move(rows), runner,
                               [](std::function<void()> work) { work(); });
  seconds_to_answer(dispatcher, "register",
                    R"({"name":"held","email":"held@example.com","password":"password1"})");
  // Paused, the line's cycles send nothing: only the timed requests use it.
  seconds_to_answer(dispatcher, "set_paused", R"({"paused":true})");
  service::LineEnv env;
  env.client_probe = [] { return false; };
  auto line = service::start_work_line(svc, env);

  server.hold("GET", "/api/v1/me");
  std::atomic<int> held_answered{0};
  for (int i = 0; i < kHeldPageCalls; ++i)
    invoke_replying(dispatcher, "me", "{}", [&](const std::string&) { ++held_answered; });
  if (!server.wait_held(api::AgentOptions{}.page_call_connections, std::chrono::seconds(60)))
    bench::die("the page calls never reached the server");
  const double slowest = slowest_answer(dispatcher, {{"bench_line_devices", "{}"}}, kLineCalls);
  std::printf(
      "%d page calls held by the server (%zu of them with the server): the slowest of %d requests "
      "of the work line's to another endpoint answered in %.4f s\n",
      kHeldPageCalls, static_cast<std::size_t>(api::AgentOptions{}.page_call_connections),
      kLineCalls, slowest);

  server.release();
  if (!wait_until([&] { return held_answered.load() == kHeldPageCalls; },
                  std::chrono::seconds(300)))
    bench::die("the held page calls did not all answer once let go");
  svc->stop();
  wait_until([&] { return line->closed(); }, std::chrono::seconds(60));
  runner.stop();
  return slowest;
}

}  // namespace

int main() {
  // Freed memory is kept for the next run. Otherwise glibc hands the bridge's
  // parse fresh pages on every call (its buffers are freed on the thread that
  // ran the body, not the one that parsed), and the figure would time the
  // allocator's trimming rather than the path.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);

  const auto scratch = bench::scratch_path("orvel-bench-dispatch");
  std::filesystem::create_directories(scratch / "client");
  std::filesystem::create_directories(scratch / "data");
  bench::remove_at_exit(scratch);
  SilentServer silent;
  ::setenv("ORVELBACKUP_ORVEL_DIR", (scratch / "client").c_str(), 1);
  ::setenv("ORVELBACKUP_SERVER", silent.url().c_str(), 1);
  // Signed in as the program starts signed in: a stored user and token,
  // no request.
  service::Settings settings = service::default_settings();
  settings.user = "bench";
  settings.profile = 1;
  service::save_settings(settings, scratch / "data");
  service::save_token(scratch / "data", "bench", "ovb_bench", false);
  service::ServiceOptions options;
  options.data_dir = scratch / "data";
  options.use_credential_store = false;
  options.client_probe = [] { return false; };  // whatever runs on this machine
  auto svc = service::start_service(options, std::make_shared<QuietSink>());
  if (!svc->api_client()) bench::die("the service did not sign in from its stored token");

  FirstLine first;
  auto rows = commands::command_table();
  // A family's row like market_update's: its meta, any JSON value, read once.
  rows.push_back(commands::command(
      "bench_meta", commands::course::local,
      [&first](const commands::LocalCall&, json::Value meta) -> commands::Result {
        first.reached(meta.at("text").get_ref<const std::string&>().size());
        return nullptr;
      },
      commands::arg::any("meta")));
  commands::PooledRunner runner(svc);
  // The program's dispatcher; replies are handed on where the main loop
  // would carry them to the page.
  shell::App app{std::make_shared<wiring::ServiceHandle>(svc)};
  shell::Links links;
  fixtures::NoDesktop desktop;
  Updates updates(first);
  shell::Dispatcher dispatcher({app, links, desktop, &updates}, std::move(rows), runner,
                               [](std::function<void()> work) { work(); });

  const std::string text = big_text();
  json::Value save_args = json::Value::object();
  save_args["name"] = "codes.txt";
  save_args["content"] = text;
  json::Value meta_args = json::Value::object();
  meta_args["meta"] = json::Value::object();
  meta_args["meta"]["text"] = text;
  const std::string save_text = invoke_text("save_text", std::move(save_args));
  const std::string meta_text = invoke_text("bench_meta", std::move(meta_args));

  // One call's time from the message to the body, and one parse's, in turn,
  // so a busy machine weighs on both alike; the best of the runs.
  auto ratio = [&](const std::string& message_text, const char* what) {
    double parse_ms = 1e300, call_ms = 1e300;
    for (int i = 0; i < kRuns; ++i) {
      auto start = Clock::now();
      auto value = json::parse(message_text);
      const auto parsed = Clock::now();
      if (!value) bench::die("the message does not parse");
      parse_ms =
          std::min(parse_ms, std::chrono::duration<double, std::milli>(parsed - start).count());
      value = {};

      first.arm();
      start = Clock::now();
      auto message = shell::parse_bridge_message(message_text);
      if (!message) bench::die("bridge message refused: " + message.error());
      dispatcher.invoke_handler(std::get<shell::InvokeMessage>(std::move(*message)),
                                [](const std::string&) {});
      const auto reached = first.wait(kArgumentBytes);
      call_ms =
          std::min(call_ms, std::chrono::duration<double, std::milli>(reached - start).count());
    }
    std::printf("%-9s message %zu bytes: one parse %.3f ms, bridge to body %.3f ms (%.2f)\n", what,
                message_text.size(), parse_ms, call_ms, call_ms / parse_ms);
    return call_ms / parse_ms;
  };
  const double shell_row = ratio(save_text, "save_text");
  const double family_row = ratio(meta_text, "meta");
  bench::print_figure("dispatch.big_argument_over_parse", std::max(shell_row, family_row),
                      "<=", 1.3);

  // The line's first cycle waits on the silent server from its first request.
  service::LineEnv env;
  env.client_probe = [] { return false; };
  auto line = service::start_work_line(svc, env);
  if (!wait_until([&] { return svc->status().working; }, std::chrono::seconds(30)))
    bench::die("the cycle never started");
  const std::size_t threads_before = process_threads();

  std::atomic<int> answered{0};
  auto invoke = [&](const char* name, const char* args, std::function<void()> then) {
    invoke_replying(dispatcher, name, args,
                    [then = std::move(then)](const std::string&) { then(); });
  };
  auto slowest_of = [&](std::initializer_list<std::pair<const char*, const char*>> calls) {
    return slowest_answer(dispatcher, calls, kQuickCalls);
  };
  // A request that needs the server waits for the cycle; an undo, which
  // needs none, would have the cycle give up its wait and run at once.
  for (int i = 0; i < kWaitingCalls; ++i)
    invoke("go_back", R"({"channel":"live","version":1})", [&answered] { ++answered; });
  if (!wait_until([&] { return line->queued() >= kWaitingCalls; }, std::chrono::seconds(60)))
    bench::die("the calls never reached the work line");
  if (answered.load() != 0) bench::die("a waiting call answered before the line ran it");
  // The executor's threads that carried the calls to the line are done.
  wait_until(
      [&] {
        return runner.executor(commands::Lane::Local).threads() <=
               commands::ExecutorOptions{}.max_idle;
      },
      std::chrono::seconds(30));
  const std::size_t threads_waiting = process_threads();

  // Quick calls behind them.
  const double slowest_s = slowest_of({{"status", "{}"}});
  if (answered.load() != 0) bench::die("a waiting call answered before the line ran it");

  std::printf(
      "%d calls waiting for the work line: %zu threads in the process (%zu before them); the "
      "slowest of %d quick calls behind them answered in %.4f s\n",
      kWaitingCalls, threads_waiting, threads_before, kQuickCalls, slowest_s);
  bench::print_figure("dispatch.threads_with_3000_waiting_calls",
                      static_cast<double>(threads_waiting), "<=", 64);
  bench::print_figure("dispatch.quick_call_behind_waiting_calls_s", slowest_s, "<=", 0.1);

  // Signed-in calls held by the server: as many as their lane runs and
  // queues, and the rest answered "busy" at once.
  std::atomic<int> held_answered{0};
  for (int i = 0; i < kHeldCalls; ++i) invoke("me", "{}", [&held_answered] { ++held_answered; });
  const commands::ExecutorOptions lane;
  const auto& server_lane = runner.executor(commands::Lane::Server);
  const int takes = static_cast<int>(lane.max_threads + lane.max_queued);
  if (!wait_until(
          [&] {
            return server_lane.threads() == lane.max_threads &&
                   held_answered.load() == std::max(0, kHeldCalls - takes);
          },
          std::chrono::seconds(60)))
    bench::die("the signed-in calls never filled their lane");
  const double local_s = slowest_of({{"screenshot_names", "{}"},
                                     {"status", "{}"},
                                     {"settings", "{}"},
                                     {"set_paused", R"({"paused":false})"},
                                     {"save_now", "{}"}});
  std::printf(
      "%d signed-in calls held by the server (%zu running, %zu queued, %d busy): the slowest of "
      "%d calls that need no server answered in %.4f s\n",
      kHeldCalls, server_lane.threads(), server_lane.queued(), held_answered.load(), kQuickCalls,
      local_s);
  bench::print_figure("dispatch.local_call_behind_frozen_server_s", local_s, "<=", 0.1);

  // The server goes: the cycle's request fails, the line runs every waiting
  // call, and each answers once.
  silent.close();
  if (!wait_until([&] { return answered.load() == kWaitingCalls; }, std::chrono::seconds(300)))
    bench::die("the waiting calls did not all answer once the server went");
  if (!wait_until([&] { return held_answered.load() == kHeldCalls; }, std::chrono::seconds(300)))
    bench::die("the held calls did not all answer once the server went");
  svc->stop();
  wait_until([&] { return line->closed(); }, std::chrono::seconds(60));
  runner.stop();

  bench::print_figure("dispatch.line_call_behind_held_page_calls_s",
                      line_call_behind_held_page_calls(scratch), "<=", 1);
  return 0;
}
