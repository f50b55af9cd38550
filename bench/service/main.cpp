// The background service left alone on the 10,000-file client folder of the
// scan benchmark: what 30 minutes of idling cost it. The work line runs on
// a clock the benchmark moves one second at a time, so the minutes pass in
// a few real seconds while the line does all its real work (the polls, the
// period cycles with their scans and requests) at the instants it chose.
//
// The local server runs in a child process, which also watches the client
// and data folders for files being opened; this process is then the
// service alone, and its resident size and CPU time are the service's.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/folder/bench_account.hpp"
#include "bench/folder/client_folder.hpp"
#include "bench/folder/timing.hpp"
#include "bench/service/bench_sign_in.hpp"
#include "devserver/server.hpp"
#include "platform/clock.hpp"
#include "service/service.hpp"
#include "service/sign_in.hpp"
#include "service/work_line.hpp"

namespace fs = std::filesystem;
using namespace orvel;
using namespace orvel::bench;

namespace {

constexpr int kIdleMinutes = 30;
constexpr std::int64_t kSecond = service::kSecond;

fs::path g_scratch;

// One line of the pipe between the two processes, without its line break.
std::string read_line(std::FILE* in) {
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF && c != '\n';) line.push_back(static_cast<char>(c));
  return line;
}

void write_line(std::FILE* out, const std::string& line) {
  std::fputs((line + "\n").c_str(), out);
  std::fflush(out);
}

// The child's side: the client folder, the server with an account, and the
// opens of files below the folders it is told to watch.
class FileOpens {
 public:
  FileOpens() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~FileOpens() { ::close(fd_); }
  int fd() const { return fd_; }

  // Every folder below these, from now on; what was seen before is dropped.
  void watch(const std::vector<fs::path>& roots) {
    drain();
    opened_.clear();
    for (const auto& root : roots) {
      add(root);
      for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_directory() && !e.is_symlink()) add(e.path());
    }
  }

  void drain() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->mask & IN_Q_OVERFLOW) ++opened_["(events lost)"];
        if ((e->mask & IN_ISDIR) || !e->len) continue;  // folder listings
        auto it = folders_.find(e->wd);
        if (it != folders_.end()) ++opened_[(it->second / e->name).string()];
      }
    }
  }

  const std::map<std::string, int>& opened() const { return opened_; }

 private:
  void add(const fs::path& folder) {
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ONLYDIR);
    if (wd >= 0) folders_[wd] = folder;
  }

  int fd_;
  std::map<int, fs::path> folders_;
  std::map<std::string, int> opened_;
};

// Commands, one a line: "watch" (clear the request log, watch the folders
// for opens), "report" (the requests and opens since, then "end"), "quit".
[[noreturn]] void serve(int commands, int answers, const fs::path& client, const fs::path& data) {
  std::FILE* in = ::fdopen(commands, "r");
  std::FILE* out = ::fdopen(answers, "w");
  const FolderStats stats = build_client_folder(client);
  std::printf("client folder: %zu files, %.1f MB\n", stats.files, stats.bytes / 1e6);
  std::fflush(stdout);
  devserver::Server server;
  if (!server.start()) die("the local server did not start");
  register_bench_account(server.url(), "bench-setup");
  server.set_quota("bench", std::uint64_t{1} << 40);
  write_line(out, server.url());

  FileOpens opens;
  for (;;) {
    pollfd fds[2] = {{commands, POLLIN, 0}, {opens.fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) opens.drain();
    if (!fds[0].revents) continue;
    const std::string command = read_line(in);
    if (command == "watch") {
      server.clear_requests();
      opens.watch({client, data});
      write_line(out, "ok");
    } else if (command == "report") {
      opens.drain();
      for (const auto& r : server.requests()) write_line(out, "request " + r.method + " " + r.path);
      for (const auto& [path, n] : opens.opened())
        write_line(out, "open " + std::to_string(n) + " " + path);
      write_line(out, "end");
    } else {
      server.stop();
      std::_Exit(0);
    }
  }
}

struct Report {
  std::map<std::string, int> requests;  // "GET /api/v1/..." → count
  int request_count = 0;
  std::map<std::string, int> opens;  // full path → count
};

Report ask_report(std::FILE* to, std::FILE* from) {
  write_line(to, "report");
  Report r;
  for (std::string line; (line = read_line(from)) != "end";) {
    if (line.empty()) die("the server process ended early");
    if (line.starts_with("request ")) {
      ++r.requests[line.substr(8)];
      ++r.request_count;
    } else if (line.starts_with("open ")) {
      const auto space = line.find(' ', 5);
      r.opens[line.substr(space + 1)] += std::stoi(line.substr(5, space - 5));
    }
  }
  return r;
}

void ask(std::FILE* to, std::FILE* from, const std::string& command) {
  write_line(to, command);
  if (read_line(from) != "ok") die("the server process did not answer " + command);
}

// Waits in real time for the line to finish its turn and wait again.
void settle(service::WorkQueue& queue, std::uint64_t waits_before) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!(queue.waits() > waits_before && queue.idle())) {
    if (std::chrono::steady_clock::now() > end) die("the work line did not come back");
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// CPU time of the threads named "orvelbackup": the work line and the
// watcher it started (a thread takes its creator's name).
double line_cpu_seconds() {
  double total = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "orvelbackup") continue;
    std::ifstream sched(task.path() / "schedstat");
    double nanos = 0;
    sched >> nanos;
    total += nanos / 1e9;
  }
  return total;
}

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
double status_kb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1));
  return 0;
}

class QuietSink final : public service::StatusSink {
 public:
  void call(const service::Status&) override {}
};

}  // namespace

int main() {
  g_scratch = scratch_path("orvel-bench-service");
  fs::remove_all(g_scratch);
  const fs::path client = g_scratch / "client";
  const fs::path data = g_scratch / "data";
  fs::create_directories(data);

  int commands[2], answers[2];
  if (::pipe(commands) != 0 || ::pipe(answers) != 0) die("pipe failed");
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) die("fork failed");
  if (child == 0) {
    ::close(commands[1]);
    ::close(answers[0]);
    serve(commands[0], answers[1], client, data);
  }
  ::close(commands[0]);
  ::close(answers[1]);
  remove_at_exit(g_scratch);
  std::FILE* to = ::fdopen(commands[1], "w");
  std::FILE* from = ::fdopen(answers[0], "r");
  const std::string url = read_line(from);
  if (!url.starts_with("http://127.0.0.1:")) die("the server process did not start");

  ::setenv("ORVELBACKUP_ORVEL_DIR", client.c_str(), 1);
  ::setenv("ORVELBACKUP_SERVER", url.c_str(), 1);
  platform::ManualClock clock{platform::system_clock().unix_nanos(), 1000 * kSecond};
  service::ServiceOptions options;
  options.data_dir = data;
  options.use_credential_store = false;
  options.client_probe = [] { return false; };  // whatever runs on this machine
  options.clock = &clock;
  auto svc = service::start_service(options, std::make_shared<QuietSink>());
  sign_in_bench_account(*svc);

  // The first cycle saves the whole folder; the second, asked for at once,
  // finds nothing to do: its requests are an idle cycle's own.
  std::shared_ptr<service::WorkQueue> queue;
  const double first_ms = millis([&] {
    queue = service::start_work_line(svc, service::LineEnv{{}, &clock});
    settle(*queue, 0);
  });
  auto st = svc->status();
  if (st.installs.size() != 1 || st.installs[0].error || !st.installs[0].last)
    die("the first cycle did not save the folder");
  std::printf("first cycle (saves the folder) %.0f ms\n", first_ms);
  ask(to, from, "watch");
  auto waits = queue->waits();
  const double cycle_ms = millis([&] {
    svc->save_now();
    settle(*queue, waits);
  });
  const Report one = ask_report(to, from);
  std::printf("one idle cycle: %d requests, %.0f ms\n", one.request_count, cycle_ms);

  // Left alone: the clock moves a second at a time, and after each step the
  // line has done whatever fell due and waits again.
  ask(to, from, "watch");
  const auto timeouts_before = queue->timeouts();
  const auto taken_before = queue->taken(service::WorkMessage::Kind::Changed) +
                            queue->taken(service::WorkMessage::Kind::RunNow);
  const double cpu_before = cpu_seconds(), line_before = line_cpu_seconds();
  const auto real_before = std::chrono::steady_clock::now();
  const int seconds = kIdleMinutes * 60;
  for (int i = 0; i < seconds; ++i) {
    waits = queue->waits();
    clock.advance(kSecond);
    queue->nudge();
    settle(*queue, waits);
  }
  const double cpu = cpu_seconds() - cpu_before;
  const double line_cpu = line_cpu_seconds() - line_before;
  const double real_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - real_before).count();
  const auto wakeups = (queue->timeouts() - timeouts_before) +
                       (queue->taken(service::WorkMessage::Kind::Changed) +
                        queue->taken(service::WorkMessage::Kind::RunNow) - taken_before);
  const Report idle = ask_report(to, from);
  const double rss_kb = status_kb("VmRSS"), peak_kb = status_kb("VmHWM");
  st = svc->status();
  if (st.installs.empty() || st.installs[0].error) die("an idle cycle failed");

  svc->stop();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!queue->closed() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  write_line(to, "quit");
  ::waitpid(child, nullptr, 0);

  std::printf("%d virtual minutes in %.1f s real; CPU %.3f s, of it %.3f s on the line's threads\n",
              kIdleMinutes, real_s, cpu, line_cpu);
  std::printf("requests while idle:\n");
  for (const auto& [what, n] : idle.requests) std::printf("  %4d %s\n", n, what.c_str());
  // Reading the options file and the digest cache is an idle cycle's due.
  int other_reads = 0;
  std::printf("files opened while idle:\n");
  for (const auto& [path, n] : idle.opens) {
    const fs::path p(path);
    const bool expected =
        p == client / "conf" / "clientoptions.json" || p.filename() == "hashes.json";
    if (!expected) other_reads += n;
    std::printf("  %4d %s%s\n", n, fs::relative(p, g_scratch).c_str(), expected ? "" : "  (other)");
  }
  std::printf("resident %.1f MB (%.1f MB of it files mapped, %.1f MB anonymous), peak %.1f MB\n",
              rss_kb / 1024, status_kb("RssFile") / 1024, status_kb("RssAnon") / 1024,
              peak_kb / 1024);

  const double periods = seconds / 600.0;
  // The figure is the service's own threads; the whole process adds the
  // benchmark's stepping of the clock, which a real service does not have.
  const double cpu_percent = 100.0 * line_cpu / seconds;
  std::printf("idle CPU %.4f %% of the time (the whole process: %.4f %%)\n", cpu_percent,
              100.0 * cpu / seconds);
  print_figure("service.idle_cpu_percent", cpu_percent, "<=", 0.1);
  print_figure("service.idle_wakeups_per_min", wakeups / double(kIdleMinutes), "<=", 2);
  print_figure("service.idle_requests_per_period", idle.request_count / periods,
               "<=", one.request_count);
  print_figure("service.idle_other_files_per_cycle", other_reads / periods, "=", 0);
  print_figure("service.rss_mb", rss_kb / 1024, "<=", 30);
  return 0;
}
