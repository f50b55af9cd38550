// The scan against its obvious peers on one client folder of 10,000 files:
// a warm re-scan against a stat-only walk (find -printf), a cold scan
// against sha256sum. Prints the two ratios; the last line is the summary.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/client/scan.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"

namespace fs = std::filesystem;
using namespace orvel::client;

namespace {

struct Rng {
  std::uint64_t s = 0x9e3779b97f4a7c15u;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  std::size_t between(std::size_t lo, std::size_t hi) { return lo + next() % (hi - lo + 1); }
};

void fill(std::string& buf, std::size_t size, Rng& rng) {
  buf.resize(size);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::uint64_t v = rng.next();
    std::memcpy(buf.data() + i, &v, 8);
  }
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", p.c_str());
    std::exit(2);
  }
  // Settled files, as on a player's disk: the cache may trust their times.
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24));
}

// About 2 MB of options: hotkey sets with action bars, and plain sections.
std::string options_text(Rng& rng) {
  orvel::json::Value root = orvel::json::Value::object();
  root["deviceCookieOptions"] = {{"id", "0f1e2d3c"}};
  root["clientWindowOptions"] = {{"x", 10}, {"y", 20}, {"maximised", false}};
  auto& hotkeys = root["hotkeyOptions"];
  hotkeys["currentHotkeySetName"] = "set 0";
  auto& sets = hotkeys["hotkeySets"];
  for (int s = 0; s < 17; ++s) {
    auto& set = sets["set " + std::to_string(s)];
    for (int b = 0; b < 300; ++b) {
      orvel::json::Value action = orvel::json::Value::object();
      action["actionsetting"] = {
          {"action", "useObject"}, {"useType", "target"}, {"object", rng.between(1, 40000)}};
      action["keySequence"] = "Ctrl+F" + std::to_string(b % 12);
      action["chatText"] = "exura vita " + std::to_string(rng.next() % 1000);
      action["zoom"] = static_cast<double>(rng.between(1, 1000)) / 7.0;
      set["actionBar" + std::to_string(b)] = std::move(action);
    }
  }
  for (int g = 0; g < 200; ++g)
    root["gameOption" + std::to_string(g)] = {{"value", g}, {"enabled", g % 2 == 0}};
  return orvel::json::write(root, orvel::json::Layout::Pretty4);
}

double millis(const std::function<void()>& run) {
  auto t0 = std::chrono::steady_clock::now();
  run();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// The best of a few runs: the figures compare work, not noise.
double best_of(int runs, const std::function<void()>& run) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, millis(run));
  return best;
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(2);
  }
}

std::string quoted(const fs::path& p) {
  std::string out = "'";
  for (char c : p.native()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The scratch client folder goes however the run ends: a normal return, a
// failed scan's std::exit, or an exception.
fs::path g_client;
void remove_client() {
  std::error_code ignored;
  if (!g_client.empty()) fs::remove_all(g_client, ignored);
}
struct RemoveOnExit {
  ~RemoveOnExit() { remove_client(); }
};

}  // namespace

int main() try {
  const char* env = std::getenv("ORVEL_BENCH_DIR");
  const fs::path base = env && *env ? fs::path(env) : fs::temp_directory_path();
  const fs::path client = base / ("orvel-bench-scan-" + std::to_string(::getpid()));
  fs::remove_all(client);
  g_client = client;
  std::atexit(remove_client);
  RemoveOnExit guard;
  Rng rng;
  std::string buf;

  fs::create_directories(client / "conf");
  const std::string options = options_text(rng);
  write_file(client / "conf" / "clientoptions.json", options);
  std::size_t files = 1;
  std::uint64_t bytes = options.size();
  for (int c = 0; c < 50; ++c) {
    fs::path dir = client / "characterdata" / std::to_string(100000 + c);
    fs::create_directories(dir);
    for (int f = 0; f < (c == 49 ? 19 : 20); ++f, ++files) {
      fill(buf, rng.between(200, 20000), rng);
      bytes += buf.size();
      write_file(dir / ("file" + std::to_string(f) + ".json"), buf);
    }
  }
  fs::create_directories(client / "minimap");
  for (int m = 0; m < 5000; ++m, ++files) {
    fill(buf, rng.between(1000, 40000), rng);
    bytes += buf.size();
    write_file(client / "minimap" / ("minimap_" + std::to_string(m) + ".bin"), buf);
  }
  fs::create_directories(client / "screenshots");
  for (int s = 0; s < 4000; ++s, ++files) {
    fill(buf, rng.between(50 * 1024, 500 * 1024), rng);
    bytes += buf.size();
    write_file(client / "screenshots" / ("shot_" + std::to_string(s) + ".png"), buf);
  }
  std::printf("client folder: %zu files, %.1f MB, options file %.2f MB\n", files, bytes / 1e6,
              options.size() / 1e6);

  const std::vector<Category> all(std::begin(kAllCategories), std::end(kAllCategories));
  std::string roots;
  for (Category c : all) roots += " " + quoted(client / category_root(c));

  const int runs = 5;
  double cold = 0, warm = 0, find = 0, sums = 0;
  HashCache cache;
  std::size_t entries = 0;
  // Page cache primed once, so both sides read from memory.
  shell("cat" + roots + "/* " + quoted(client / "characterdata") + "/*/* > /dev/null 2>&1 || true");
  cold = best_of(runs, [&] {
    cache.clear();
    auto r = scan_client(client, all, cache);
    if (!r) {
      std::fprintf(stderr, "scan failed: %s\n", r.error().text().c_str());
      std::exit(2);
    }
    entries = r->size();
  });
  sums = best_of(
      runs, [&] { shell("find" + roots + " -type f -print0 | xargs -0 sha256sum > /dev/null"); });
  warm = best_of(runs, [&] {
    auto r = scan_client(client, all, cache);
    if (!r) std::exit(2);
  });
  find = best_of(runs, [&] { shell("find" + roots + " -printf '%s %T@\\n' > /dev/null"); });
  // The part that is not the options file's normalisation, for reading the figure.
  const std::vector<Category> files_only{Category::Characters, Category::Minimap,
                                         Category::Screenshots};
  const double warm_files = best_of(runs, [&] {
    auto r = scan_client(client, files_only, cache);
    if (!r) std::exit(2);
  });

  std::printf("scan entries: %zu\n", entries);
  std::printf(
      "warm re-scan %.1f ms (%.1f ms without the options file), stat-only walk (find -printf) %.1f "
      "ms\n",
      warm, warm_files, find);
  std::printf("cold scan %.1f ms, sha256sum %.1f ms\n", cold, sums);
  std::printf("figure scan.warm_over_find %.2f goal <= 1.2\n", warm / find);
  std::printf("figure scan.cold_over_sha256sum %.2f goal <= 1.0\n", cold / sums);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_scan: %s\n", e.what());
  remove_client();
  return 2;
}
