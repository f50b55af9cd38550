// How soon the status stops saying "All saved" after a change in the client
// folder while the server takes connections and never answers, and how
// long an undo then waits behind the cycle that change brings, held by that
// server. The real service runs on the real clock with its inotify watcher;
// the local server runs in a child process, which is stopped (SIGSTOP) once
// the first cycle has saved: its listening socket still takes connections
// and every request then waits on it, as on a hung server.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/folder/bench_account.hpp"
#include "bench/folder/client_folder.hpp"
#include "bench/folder/timing.hpp"
#include "bench/service/bench_sign_in.hpp"
#include "devserver/server.hpp"
#include "service/line_requests.hpp"
#include "service/service.hpp"
#include "service/sign_in.hpp"
#include "service/work_line.hpp"

namespace fs = std::filesystem;
using namespace orvel;
using namespace orvel::bench;
using Clock = std::chrono::steady_clock;

namespace {

std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// The child: the server with an account, until it is stopped and killed.
[[noreturn]] void serve(int answers) {
  devserver::Server server;
  if (!server.start()) die("the local server did not start");
  register_bench_account(server.url(), "bench-setup");
  const std::string line = server.url() + "\n";
  if (::write(answers, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    std::_Exit(2);
  for (;;) ::pause();
}

// Every status the service publishes, with the instant it came.
class WatchingSink final : public service::StatusSink {
 public:
  void call(const service::Status& status) override {
    std::lock_guard lock(mutex_);
    last_ = status;
    const auto now = Clock::now();
    if (status.working && !working_at_) working_at_ = now;
    if ((status.working || status.pending) && !busy_at_) busy_at_ = now;
    changed_.notify_all();
  }
  // From now on: the first status that is not "All saved", and the first
  // that says working.
  void rearm() {
    std::lock_guard lock(mutex_);
    busy_at_.reset();
    working_at_.reset();
  }
  bool wait_for(const std::function<bool(const service::Status&)>& done,
                std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(last_); });
  }
  std::optional<Clock::time_point> wait_busy(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return busy_at_.has_value(); });
    return busy_at_;
  }
  std::optional<Clock::time_point> wait_working(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return working_at_.has_value(); });
    return working_at_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  service::Status last_;
  std::optional<Clock::time_point> busy_at_, working_at_;
};

bool all_saved(const service::Status& st) {
  return st.signed_in && st.last_run && !st.working && !st.pending && !st.installs.empty() &&
         !st.installs[0].error;
}

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main() {
  const fs::path scratch = scratch_path("orvel-bench-status");
  fs::remove_all(scratch);
  const fs::path client = scratch / "client";
  const fs::path data = scratch / "data";
  fs::create_directories(data);
  put(client / "conf" / "clientoptions.json", R"({"hotkeyOptions": {"attack": "F1"}})");
  put(client / "characterdata" / "1" / "hotbars.bin", "bars");

  int answers[2];
  if (::pipe(answers) != 0) die("pipe failed");
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) die("fork failed");
  if (child == 0) {
    ::close(answers[0]);
    serve(answers[1]);
  }
  ::close(answers[1]);
  remove_at_exit(scratch);
  auto end_child = [&] {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  };
  const std::string url = read_line(answers[0]);
  if (!url.starts_with("http://127.0.0.1:")) die("the server process did not start");

  ::setenv("ORVELBACKUP_ORVEL_DIR", client.c_str(), 1);
  ::setenv("ORVELBACKUP_SERVER", url.c_str(), 1);
  service::ServiceOptions options;
  options.data_dir = data;
  options.use_credential_store = false;
  options.client_probe = [] { return false; };  // whatever runs on this machine
  auto sink = std::make_shared<WatchingSink>();
  auto svc = service::start_service(options, sink);
  sign_in_bench_account(*svc);
  auto queue = service::start_work_line(svc);
  // The first cycle saves the folder; then the status says "All saved".
  if (!sink->wait_for(all_saved, std::chrono::seconds(120))) {
    end_child();
    die("the first cycle did not save the folder");
  }
  // Whatever the watcher still had to say about the start has been said.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  if (!all_saved(svc->status())) {
    end_child();
    die("the status did not stay \"All saved\"");
  }

  ::kill(child, SIGSTOP);
  sink->rearm();
  // The player's edit, written the way the client writes: a new file renamed
  // over the old one.
  const auto changed_at = Clock::now();
  put(client / "conf" / "clientoptions.new", R"({"hotkeyOptions": {"attack": "F2"}})");
  fs::rename(client / "conf" / "clientoptions.new", client / "conf" / "clientoptions.json");

  // Longer than any goal: without a sign, the wait ends at the limit.
  constexpr auto kLimit = std::chrono::seconds(300);
  auto seconds_to = [&](std::optional<Clock::time_point> at) {
    return std::chrono::duration<double>((at ? *at : Clock::now()) - changed_at).count();
  };
  const auto busy = sink->wait_busy(kLimit);
  // The cycle itself comes after the quiet time, working from its first request.
  const auto working = sink->wait_working(std::chrono::seconds(60));

  // The user undoes while that cycle waits on the frozen server. The undo
  // needs no server; without an answer it counts as the whole limit.
  std::optional<double> undo_s;
  if (working) {
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the request is out by now
    auto answered = std::make_shared<std::promise<service::LineAnswer>>();
    auto answer = answered->get_future();
    const auto asked_at = Clock::now();
    service::send_request(
        *svc, service::line_request(service::undo_body, client::Channel::Live),
        [answered](service::LineAnswer a) { answered->set_value(std::move(a)); },
        service::asks_server<service::UndoBody>());
    if (answer.wait_for(kLimit) == std::future_status::ready) {
      undo_s = std::chrono::duration<double>(Clock::now() - asked_at).count();
      auto got = answer.get();
      if (!got) std::printf("the undo answered %s\n", got.error().code.c_str());
    }
  }

  ::kill(child, SIGCONT);
  end_child();  // the requests the line still waits on end at once
  svc->stop();
  const auto stop_by = Clock::now() + std::chrono::seconds(120);
  while (!queue->closed() && Clock::now() < stop_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

  if (busy)
    std::printf("status no longer \"All saved\" %.3f s after the change\n", seconds_to(busy));
  else
    std::printf("status still \"All saved\" %.0f s after the change\n", seconds_to(busy));
  if (working)
    std::printf("working shown %.3f s after the change (the quiet time is 10 s)\n",
                seconds_to(working));
  else
    std::printf("working not shown within 60 s more\n");
  if (undo_s)
    std::printf("an undo behind the cycle held by the server answered in %.3f s\n", *undo_s);
  else
    std::printf("an undo behind the cycle held by the server had no answer in %.0f s\n",
                std::chrono::duration<double>(kLimit).count());
  print_figure("service.status_working_after_change_s", seconds_to(busy), "<=", 15);
  print_figure("line.undo_behind_frozen_cycle_s",
               undo_s.value_or(std::chrono::duration<double>(kLimit).count()), "<=", 2);
  return 0;
}
