/*
 * Measures wall time and resident memory, runs child commands and prints results. Failures of the
 * benchmark's own steps end the process through std::exit, which still runs atexit handlers such
 * as the scratch folder's removal but does not unwind local objects.
 */
#include "bench/folder/timing.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace orvel::bench {

void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(2);
}

double millis(const std::function<void()>& run) {
  auto t0 = std::chrono::steady_clock::now();
  run();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double best_of(int runs, const std::function<void()>& run) {
  // Larger than any real timing, so the first run replaces it; with runs at 0 it is returned as it
  // stands.
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, millis(run));
  return best;
}

void shell(const std::string& command) {
  // For a pipeline the shell reports the last command's status, so an earlier stage can fail
  // unnoticed here.
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(2);
  }
}

std::string quoted(const std::filesystem::path& p) {
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so it closes the string, adds an
  // escaped quote and reopens: a'b becomes 'a'\''b'.
  for (char c : p.native()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

double status_mib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The field must include its colon, as parsing starts right after it. strtod skips the padding
  // and stops at the unit: "VmRSS:  20480 kB" gives 20.
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::strtod(line.c_str() + field.size(), nullptr) / 1024.0;
  return -1;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

double run_for_added(const std::string& command) {
  FILE* child = ::popen(command.c_str(), "r");
  if (!child) return -1;
  double added = -1;
  char line[512];
  while (std::fgets(line, sizeof line, child)) {
    std::fputs(line, stdout);
    if (std::string_view(line).starts_with("added ")) added = std::strtod(line + 6, nullptr);
  }
  // pclose waits for the child, so its exit status can overrule a number already read.
  return ::pclose(child) == 0 ? added : -1;
}

void print_figure(std::string_view name, double value, std::string_view op, double goal) {
  // Counts print as whole numbers, ratios with two decimals.
  const char* form = value == static_cast<double>(static_cast<long long>(value))
                         ? "figure %.*s %.0f goal %.*s %g\n"
                         : "figure %.*s %.2f goal %.*s %g\n";
  // A string_view need not end in a null, so its length is passed as the precision, which printf
  // expects as an int.
  std::printf(form, static_cast<int>(name.size()), name.data(), value, static_cast<int>(op.size()),
              op.data(), goal);
}

}  // namespace orvel::bench
