// orvelbackup-devserver --port N [--data DIR]: the local sync server as a
// program, serving on 127.0.0.1 until SIGINT or SIGTERM.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "devserver/server.hpp"

namespace {
volatile std::sig_atomic_t stop_asked = 0;
extern "C" void on_stop(int) { stop_asked = 1; }
}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  orvel::devserver::Options options;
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
    } else {
      std::cerr << "usage: orvelbackup-devserver [--port N] [--data DIR]\n";
      return 2;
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
  while (!stop_asked) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.stop();
  return 0;
}
