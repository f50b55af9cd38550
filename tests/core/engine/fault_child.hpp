#pragma once
// Running an engine step in a child process that the file layer ends at its
// Nth file-system call, as a power cut or a kill would, and reading what the
// folders hold afterwards.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "platform/file_layer.hpp"

namespace orvel::engine_test {

// The child's exit code: platform::kCrashExitCode when it was ended at call
// `at`, 0 when the step finished first, -1 when it died some other way.
inline int run_crashing_at(std::uint64_t at, const std::function<void()>& step) {
  pid_t pid = ::fork();
  if (pid == 0) {
    platform::set_fault_plan({.at = at, .error = 0, .crash = true});
    step();
    ::_exit(0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
