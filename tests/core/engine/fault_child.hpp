#pragma once
// Running an engine step in a child process that the file layer ends at its
// Nth file-system call, as a power cut or a kill would, and reading what the
// folders hold afterwards.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "platform/file_layer.hpp"

namespace orvel::engine_test {

// What a child answers that neither ended nor was ended within the time
// limit. A fork of a threaded process can start with a lock held by a
// thread it does not have (the allocator's, the request watchdog's), and
// then waits on it for ever: such a child is killed.
inline constexpr int kChildHung = -2;
inline constexpr std::chrono::seconds kChildLimit{60};

// One child, ended by the file layer at its call `at`.
inline int run_child_crashing_at(std::uint64_t at, const std::function<void()>& step) {
  pid_t pid = ::fork();
  if (pid == 0) {
    platform::set_fault_plan({.at = at, .error = 0, .crash = true});
    step();
    ::_exit(0);
  }
  if (pid < 0) return -1;
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + kChildLimit;
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (got < 0) return -1;
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return kChildHung;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The child's exit code: platform::kCrashExitCode when it was ended at call
// `at`, 0 when the step finished first, -1 when it died some other way,
// kChildHung when it hung. With `prepare` (which sets the scene up afresh,
// and runs before each child), a hung child's step is run again in a new
// one, a few times.
inline int run_crashing_at(std::uint64_t at, const std::function<void()>& step,
                           const std::function<void()>& prepare = {}) {
  int ended = kChildHung;
  for (int attempt = 0; attempt < 3 && ended == kChildHung; ++attempt) {
    if (prepare) prepare();
    ended = run_child_crashing_at(at, step);
    if (!prepare) break;
  }
  return ended;
}

// How many file-system calls the step makes when nothing fails.
inline std::uint64_t count_calls(const std::function<void()>& step) {
  platform::clear_fault_plan();
  step();
  auto n = platform::file_layer_calls();
  platform::clear_fault_plan();
  return n;
}

// Every regular file below `dir` (relative path → bytes).
inline std::map<std::string, std::string> files_below(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    out[std::filesystem::relative(it->path(), dir).generic_string()] = bytes.str();
  }
  return out;
}

}  // namespace orvel::engine_test
