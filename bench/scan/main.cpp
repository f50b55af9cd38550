// The scan against its obvious peers on one client folder of 10,000 files:
// a warm re-scan against a stat-only walk (find -printf), a cold scan
// against sha256sum. Prints both ratios as figure lines.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/folder/client_folder.hpp"
#include "bench/folder/timing.hpp"
#include "core/client/category.hpp"
#include "core/client/scan.hpp"

namespace fs = std::filesystem;
using namespace orvel::client;
using namespace orvel::bench;

namespace {

fs::path g_client;
// Runs on every exit, a failed one included.
void remove_client() {
  std::error_code ignored;
  fs::remove_all(g_client, ignored);
}

}  // namespace

int main() {
  g_client = scratch_path("orvel-bench-scan");
  const fs::path client = g_client;
  fs::remove_all(client);
  std::atexit(remove_client);
  const FolderStats stats = build_client_folder(client);
  std::printf("client folder: %zu files, %.1f MB, options file %.2f MB\n", stats.files,
              stats.bytes / 1e6, stats.options_bytes / 1e6);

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
  // The warm re-scan as the sync run makes it: the options file's digests
  // kept from the scan before.
  OptionsDigestCache options;
  if (!scan_client(client, all, cache, orvel::platform::system_clock(), options)) std::exit(2);
  warm = best_of(runs, [&] {
    auto r = scan_client(client, all, cache, orvel::platform::system_clock(), options);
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
  print_figure("scan.warm_over_find", warm / find, "<=", 1.2);
  print_figure("scan.cold_over_sha256sum", cold / sums, "<=", 1.0);
  return 0;
}
