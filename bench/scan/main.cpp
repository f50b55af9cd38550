// The scan against its obvious peers on one client folder of 10,000 files:
// a warm re-scan against a stat-only walk (find -printf), a cold scan
// against sha256sum; and the warm re-scan again on the folder grown tenfold
// in files, where a cost that grows faster than the files would show, both
// alone and as the work line makes it, with the channel's digest cache read,
// compared and written back. Prints the ratios as figure lines.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/folder/client_folder.hpp"
#include "bench/folder/timing.hpp"
#include "core/client/category.hpp"
#include "core/client/scan.hpp"
#include "core/engine/line_context.hpp"
#include "core/engine/scan_line.hpp"

namespace fs = std::filesystem;
using namespace orvel::client;
using namespace orvel::bench;

namespace {

const std::vector<Category> kAll(std::begin(kAllCategories), std::end(kAllCategories));

std::string roots_of(const fs::path& client) {
  std::string roots;
  for (Category c : kAll) roots += " " + quoted(client / category_root(c));
  return roots;
}

double find_walk(const std::string& roots, int runs) {
  return best_of(runs, [&] { shell("find" + roots + " -printf '%s %T@\\n' > /dev/null"); });
}

// The warm re-scan as the sync run makes it: the options file's digests
// kept from the scan before.
double warm_scan(const fs::path& client, HashCache& cache, int runs) {
  OptionsDigestCache options;
  if (!scan_client(client, kAll, cache, orvel::platform::system_clock(), options)) std::exit(2);
  return best_of(runs, [&] {
    auto r = scan_client(client, kAll, cache, orvel::platform::system_clock(), options);
    if (!r) std::exit(2);
  });
}

// The scan as the line makes it at start and in each cycle: the channel's
// hashes.json read, the folder scanned over it, the cache compared with
// what was read and written back when it moved. With `change`, one
// character file differs before each run, as in the cycle a change brings:
// the cache is then written every time.
double line_scan(const fs::path& client, const fs::path& state, int runs, bool change) {
  orvel::engine::LineContext context;
  context.install = ClientInstall{client, std::nullopt, Channel::Live};
  context.state_folder = state;
  context.parts = orvel::changes::default_parts();
  fs::path changed;
  for (const auto& e : fs::recursive_directory_iterator(client / "characterdata"))
    if (e.is_regular_file()) {
      changed = e.path();
      break;
    }
  int turn = 0;
  auto once = [&] {
    if (change) write_settled(changed, std::string(++turn % 2 ? 300 : 301, 'x'));
    auto scanned = orvel::engine::scan_folder(context);
    if (!scanned) std::exit(2);
    if (!orvel::engine::finish_scan(context, std::move(*scanned), {})) std::exit(2);
  };
  once();  // the cache on disk, as after the first cycle
  return best_of(runs, once);
}

}  // namespace

int main() {
  const fs::path scratch = scratch_path("orvel-bench-scan");
  fs::remove_all(scratch);
  remove_at_exit(scratch);
  const fs::path client = scratch / "10k";
  const FolderStats stats = build_client_folder(client);
  std::printf("client folder: %zu files, %.1f MB, options file %.2f MB\n", stats.files,
              stats.bytes / 1e6, stats.options_bytes / 1e6);

  const std::string roots = roots_of(client);

  const int runs = 5;
  double cold = 0, warm = 0, find = 0, sums = 0;
  HashCache cache;
  std::size_t entries = 0;
  // Page cache primed once, so both sides read from memory.
  shell("cat" + roots + "/* " + quoted(client / "characterdata") + "/*/* > /dev/null 2>&1 || true");
  cold = best_of(runs, [&] {
    cache.clear();
    auto r = scan_client(client, kAll, cache);
    if (!r) {
      std::fprintf(stderr, "scan failed: %s\n", r.error().text().c_str());
      std::exit(2);
    }
    entries = r->size();
  });
  sums = best_of(
      runs, [&] { shell("find" + roots + " -type f -print0 | xargs -0 sha256sum > /dev/null"); });
  warm = warm_scan(client, cache, runs);
  find = find_walk(roots, runs);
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

  const fs::path tenfold = scratch / "100k";
  const FolderStats grown = build_client_folder(tenfold, kTenfoldFiles);
  std::printf("tenfold client folder: %zu files, %.1f MB\n", grown.files, grown.bytes / 1e6);
  HashCache grown_cache;
  const double warm_100k = warm_scan(tenfold, grown_cache, runs);
  const double find_100k = find_walk(roots_of(tenfold), runs);
  const double line_100k = line_scan(tenfold, scratch / "state-100k", runs, false);
  const double line_changed_100k = line_scan(tenfold, scratch / "state-100k", runs, true);
  std::printf("tenfold: warm re-scan %.1f ms, stat-only walk (find -printf) %.1f ms\n", warm_100k,
              find_100k);
  std::printf(
      "tenfold, as the line scans: nothing changed %.1f ms, one file changed (cache written) "
      "%.1f ms\n",
      line_100k, line_changed_100k);

  print_figure("scan.warm_over_find", warm / find, "<=", 1.2);
  print_figure("scan.cold_over_sha256sum", cold / sums, "<=", 1.0);
  print_figure("scan.warm_over_find_100k", warm_100k / find_100k, "<=", 1.3);
  print_figure("scan.line_warm_over_find_100k", line_100k / find_100k, "<=", 1.3);
  print_figure("scan.line_changed_over_find_100k", line_changed_100k / find_100k, "<=", 1.3);
  return 0;
}
