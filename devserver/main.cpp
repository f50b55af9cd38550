// orvelbackup-devserver --port N [--data DIR] [--log FILE]: the local sync
// server as a program, serving on 127.0.0.1 until SIGINT or SIGTERM. With
// --log, each request is appended to FILE as one line, "METHOD /path?query",
// so a test driving another process can follow what reached the server.
// The codes it would e-mail (a password reset) are printed on its output.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "devserver/server.hpp"

namespace {
volatile std::sig_atomic_t stop_asked = 0;
extern "C" void on_stop(int) { stop_asked = 1; }

// Appends the requests that arrived since the last call. The server keeps
// only its last kMaxRecorded requests; once that many have come, later
// ones cannot be told apart from dropped ones, so the log says so and ends.
void write_new_requests(const orvel::devserver::Server& server, std::ofstream& log,
                        std::size_t& written) {
  if (written >= orvel::devserver::kMaxRecorded) return;
  const auto requests = server.requests();
  for (; written < requests.size(); ++written) {
    const auto& r = requests[written];
    log << r.method << ' ' << r.path << (r.query.empty() ? "" : "?") << r.query << '\n';
  }
  if (written >= orvel::devserver::kMaxRecorded) log << "log full: later requests not written\n";
  log.flush();
}

// A local test server sends no e-mail: the code it would send is shown on
// its output instead, so that a trial can finish what asks for one.
void show_mails(const orvel::devserver::Server& server, std::size_t& shown) {
  for (const auto& mail : server.mails_from(shown)) {
    ++shown;
    std::cout << "local test server, no e-mail sent: the code for " << mail.to << " (" << mail.login
              << ") is " << mail.code << std::endl;
  }
}
}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  orvel::devserver::Options options;
  std::optional<std::string> log_path;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long p = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || p < 0 || p > 65535) {
        std::cerr << "invalid port: " << argv[i] << "\n";
        return 2;
      }
      port = static_cast<int>(p);
    } else if (a == "--data" && i + 1 < argc) {
      options.data_dir = argv[++i];
    } else if (a == "--log" && i + 1 < argc) {
      log_path = argv[++i];
    } else {
      std::cerr << "usage: orvelbackup-devserver [--port N] [--data DIR] [--log FILE]\n";
      return 2;
    }
  }

  std::ofstream log;
  if (log_path) {
    log.open(*log_path, std::ios::app);
    if (!log) {
      std::cerr << "cannot open the log " << *log_path << "\n";
      return 1;
    }
  }
  std::signal(SIGINT, on_stop);
  std::signal(SIGTERM, on_stop);
  orvel::devserver::Server server(options);
  if (!server.start(port)) {
    std::cerr << "cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << "listening on 127.0.0.1:" << server.port() << std::endl;
  std::size_t written = 0, mailed = 0;
  while (!stop_asked) {
    if (log_path) write_new_requests(server, log, written);
    show_mails(server, mailed);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  server.stop();
  if (log_path) write_new_requests(server, log, written);
  show_mails(server, mailed);
  return 0;
}
