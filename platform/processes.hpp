#pragma once
// A snapshot of the computer's processes, read from /proc.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvel::platform {

struct ProcessInfo {
  int pid = 0;
  // The executable's file name when its path can be read, else the kernel's
  // short name (comm). Raw bytes: not necessarily UTF-8.
  std::string name;
  // The executable's path; none when it cannot be read (another user's
  // process, a kernel thread).
  std::optional<std::string> exe;
};

// Calls `visit` for each process alive now until it returns false. Processes
// that end while being read are skipped.
void for_each_process(const std::function<bool(const ProcessInfo&)>& visit);

std::vector<ProcessInfo> process_snapshot();

}  // namespace orvel::platform
