#pragma once
// Timing helpers of the benchmarks and the one form of a figure line.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvel::bench {

double millis(const std::function<void()>& run);
// The best of a few runs: the figures compare work, not noise.
double best_of(int runs, const std::function<void()>& run);

// Says what failed and ends the benchmark with status 2.
[[noreturn]] void die(const std::string& what);

// Runs a shell command; exits the program when it fails.
void shell(const std::string& command);
std::string quoted(const std::filesystem::path& path);

// This process's resident memory now ("VmRSS:") or at its peak ("VmHWM:"),
// in MiB.
double status_mib(std::string_view field);
// Starts the peak afresh (Linux 4.0 and later); where it cannot, the peak
// so far stays, which only makes a figure larger.
void reset_peak_rss();
// Runs a command, passing on what it prints, and answers the number on
// its line "added <n>"; negative when it failed or printed none.
double run_for_added(const std::string& command);

// "figure <name> <value> goal <op> <goal>"
void print_figure(std::string_view name, double value, std::string_view op, double goal);

}  // namespace orvel::bench
