// The screenshot check against pngcheck on 4,000 client screenshots sized as
// bench/scan's screenshots folder, in one run: the time ratio, the verdicts
// on the faults both judge, and the memory one upload pass adds at its peak.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/folder/child_line.hpp"
#include "bench/folder/timing.hpp"
#include "core/api/account.hpp"
#include "core/changes/parts.hpp"
#include "core/engine/line_context.hpp"
#include "core/engine/shot_check.hpp"
#include "core/engine/shots_pass.hpp"
#include "devserver/server.hpp"
#include "platform/file_read.hpp"
#include "tests/fixtures/png_builder.hpp"

namespace fs = std::filesystem;
using namespace orvel;
using bench::best_of;
using bench::millis;
using bench::quoted;

namespace {

constexpr int kShots = 4000;
constexpr std::int64_t kFirstShot = 1'709'649'015;  // 2024-03-05 14:30:15 UTC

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

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", p.c_str());
    std::exit(2);
  }
}

// pngcheck's verdict: exit status 0 means every file passed.
bool pngcheck_passes(const std::string& files) {
  return std::system(("pngcheck -q " + files + " > /dev/null 2>&1").c_str()) == 0;
}

// Client screenshots of 50 to 500 KiB, as in bench/scan: 40 different
// images, each written under 100 names with its own Creation Time.
std::uint64_t make_shots(const fs::path& dir, std::uint64_t& largest) {
  fs::create_directories(dir);
  Rng rng;
  std::uint64_t bytes = 0;
  std::vector<fixtures::ShotPng> images;
  for (int i = 0; i < 40; ++i) {
    const std::size_t target = rng.between(50 * 1024, 500 * 1024);
    fixtures::ShotOptions o;
    o.width = static_cast<std::uint32_t>(rng.between(320, 1280));
    // Five bits of noise per byte: about 0.8 of the raw rows after deflate.
    o.height = std::max<std::uint32_t>(32, static_cast<std::uint32_t>(target / (3 * o.width)));
    o.noise = 0x1f;
    o.level = 1;
    o.seed = static_cast<std::uint32_t>(i + 1);
    o.idat_parts = static_cast<unsigned>(rng.between(1, 8));
    images.push_back(fixtures::client_shot(o));
  }
  for (int s = 0; s < kShots; ++s) {
    fixtures::ShotPng png = images[s % images.size()];
    const std::int64_t at = kFirstShot + s * 7;
    for (auto& c : png.chunks)
      if (c.type == "tEXt" && c.data.starts_with("Creation Time"))
        c.data = fixtures::text_data("Creation Time", fixtures::creation_time_text(at));
    const std::string content = png.bytes();
    bytes += content.size();
    largest = std::max<std::uint64_t>(largest, content.size());
    write_file(dir / fixtures::shot_file_name(at, "Knight Alpha", "Kill", s % 1000), content);
  }
  return bytes;
}

struct Fault {
  const char* what;
  std::function<void(fixtures::ShotPng&)> chunks;
  std::function<void(std::string&)> bytes;
  // pngcheck does not check that the image data is complete: it passes a
  // file whose zlib stream never ends, even with half its rows missing.
  bool pngcheck_judges = true;
};

// The faults of the check's corpus that pngcheck also judges: CRCs,
// truncation, zlib streams and bytes after IEND; and a sound file.
int compare_verdicts(const fs::path& dir) {
  auto idat = [](fixtures::ShotPng& p) -> std::string& { return p.chunks[p.find("IDAT")].data; };
  const std::vector<Fault> faults = {
      {"sound file", nullptr, nullptr},
      {"CRC flip in IDAT", nullptr, [](std::string& b) { b[b.size() - 13] ^= 1; }},
      {"CRC flip in IHDR data", nullptr, [](std::string& b) { b[18] ^= 0x40; }},
      {"file cut inside IDAT", nullptr, [](std::string& b) { b.resize(b.size() - 40); }},
      {"file cut before IEND", nullptr, [](std::string& b) { b.resize(b.size() - 12); }},
      {"signature cut", nullptr, [](std::string& b) { b.resize(7); }},
      {"IDAT data cut (zlib stream unended)", [&](auto& p) { idat(p).resize(idat(p).size() / 2); },
       nullptr, false},
      {"bad Adler-32", [&](auto& p) { idat(p).back() ^= 1; }, nullptr},
      {"corrupt deflate data",
       [&](auto& p) {
         auto& d = idat(p);
         for (std::size_t i = 2; i < d.size(); i += 2) d[i] = static_cast<char>(0xff);
       },
       nullptr},
      {"a byte after IEND", nullptr, [](std::string& b) { b += '\0'; }},
  };
  int differing = 0;
  int n = 0;
  for (const auto& f : faults) {
    fixtures::ShotPng png = fixtures::client_shot();
    if (f.chunks) f.chunks(png);
    std::string bytes = png.bytes();
    if (f.bytes) f.bytes(bytes);
    const fs::path file = dir / ("fault-" + std::to_string(n++) + ".png");
    write_file(file, bytes);
    auto verdict = engine::check_png_shot(fixtures::kShotName, bytes);
    const bool ours = !verdict;
    const bool theirs = pngcheck_passes(quoted(file));
    const bool differs = f.pngcheck_judges && ours != theirs;
    if (differs) ++differing;
    std::printf("  %-36s check %-9s pngcheck %-7s%s\n", f.what,
                verdict ? std::string(engine::reject_word(*verdict)).c_str() : "accepted",
                theirs ? "valid" : "invalid",
                differs              ? "  <- differs"
                : !f.pngcheck_judges ? "  (not judged by pngcheck: it does not check the rows)"
                                     : "");
  }
  return differing;
}

// The child side of the memory figure: one screenshot pass over the folder,
// without pauses, against the server the parent runs.
int run_pass(const char* url, const char* client_dir, const char* state_dir) {
  auto line = bench::child_line(url, client_dir, state_dir);
  if (!line) return 2;
  engine::LineContext& ctx = *line;
  ctx.pace_factor = [](bool) { return 0.0; };
  ctx.parts = {changes::Part::Screenshots};
  // In a sync run the pass follows the run's own requests: the HTTP client
  // is in use before it starts, as here.
  if (!api::get_me(*ctx.api)) return 2;
  const double before = bench::status_mib("VmRSS:");
  // Start the peak afresh (Linux 4.0 and later): what the process held
  // before the pass is not the pass's.
  bench::reset_peak_rss();
  auto summary = engine::push_shots(ctx, [](std::chrono::nanoseconds) {});
  if (!summary) {
    std::fprintf(stderr, "pass failed: %s\n", engine::engine_error_text(summary.error()).c_str());
    return 2;
  }
  const double peak = bench::status_mib("VmHWM:");
  std::printf("pass: sent %llu, full %d, later %d; resident %.1f MiB before, peak %.1f MiB\n",
              static_cast<unsigned long long>(summary->sent), summary->full, summary->later, before,
              peak);
  std::printf("added %.2f\n", peak - before);
  return summary->sent == static_cast<std::uint64_t>(kShots) ? 0 : 3;
}

// The resident memory that one pass adds at its peak, in a fresh process
// (MiB), or a negative value when the pass failed.
double pass_added_rss_mb(const fs::path& root) {
  devserver::Server server;
  if (!server.start()) return -1;
  api::ApiClient c = api::api_client_new(server.url(), std::nullopt);
  c.machine = "bench";
  if (!api::post_register(c, "bench", "bench@example.com", "password1", "bench", std::nullopt) ||
      !server.set_shots_limit("bench", std::uint64_t{8} << 30))
    return -1;
  ::setenv("ORVEL_BENCH_TOKEN", c.token->c_str(), 1);
  const std::string command = quoted(fs::read_symlink("/proc/self/exe")) + " --pass " +
                              bench::quoted(server.url()) + " " + quoted(root / "client") + " " +
                              quoted(root / "state");
  return bench::run_for_added(command);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--pass")
    return run_pass(argv[2], argv[3], argv[4]);
  if (std::system("pngcheck -h > /dev/null 2>&1") == -1 ||
      std::system("command -v pngcheck > /dev/null") != 0) {
    std::fprintf(stderr, "pngcheck is missing (scripts/install-deps.sh installs it)\n");
    return 2;
  }
  const char* env = std::getenv("ORVEL_BENCH_DIR");
  const fs::path base = env && *env ? fs::path(env) : fs::temp_directory_path();
  const fs::path root = base / ("orvel-bench-shots-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path shots = root / "client" / "screenshots";
  std::uint64_t largest = 0;
  const std::uint64_t bytes = make_shots(shots, largest);
  std::printf("screenshots: %d files, %.1f MB, largest %.0f KiB\n", kShots, bytes / 1e6,
              largest / 1024.0);

  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& e : fs::directory_iterator(shots))
    files.emplace_back(e.path().filename().string(), e.path());
  std::sort(files.begin(), files.end());

  const int runs = 3;
  int accepted = 0;
  const double ours = best_of(runs, [&] {
    accepted = 0;
    for (const auto& [name, full] : files) {
      auto content = platform::read_file(full);
      if (content && !engine::check_png_shot(name, *content)) ++accepted;
    }
  });
  if (accepted != kShots) {
    std::fprintf(stderr, "the check accepted %d of %d screenshots\n", accepted, kShots);
    return 2;
  }
  bool theirs_ok = true;
  const double theirs =
      best_of(runs, [&] { theirs_ok = pngcheck_passes(quoted(shots) + "/*.png") && theirs_ok; });
  if (!theirs_ok) {
    std::fprintf(stderr, "pngcheck refused a screenshot\n");
    return 2;
  }
  std::printf("check_png_shot (reading included) %.1f ms, pngcheck -q %.1f ms\n", ours, theirs);

  std::printf("verdicts on the faults both judge:\n");
  const int differing = compare_verdicts(root);

  const double rss = pass_added_rss_mb(root);
  if (rss < 0) {
    std::fprintf(stderr, "the screenshot pass failed\n");
    return 2;
  }

  fs::remove_all(root);
  std::printf("figure shots.check_over_pngcheck %.2f goal <= 1.0\n", ours / theirs);
  std::printf("figure shots.verdicts_differing_from_pngcheck %d goal = 0\n", differing);
  std::printf("figure shots.pass_added_rss_mb %.1f goal <= 6\n", rss);
  return 0;
}
