// One channel's sync run against the local server, on three client folders
// of the scan benchmark's kind: on the 10,000-file folder an idle run against
// the warm scan it stands on, and the uploads of a save after one file
// changed; a one-change save of the tenfold 100,000-file folder against the
// same at 10,000 (the cost of a save grows with its files, not faster); and
// a one-change save of a small folder after 1,000 versions against the
// first (nor with the line's history).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/folder/bench_account.hpp"
#include "bench/folder/client_folder.hpp"
#include "bench/folder/timing.hpp"
#include "core/api/account.hpp"
#include "core/api/profiles.hpp"
#include "core/engine/line_context.hpp"
#include "core/engine/state_folder.hpp"
#include "core/engine/sync_run.hpp"
#include "core/engine/version_files.hpp"
#include "devserver/server.hpp"

namespace fs = std::filesystem;
using namespace orvel;
using namespace orvel::bench;

namespace {

fs::path g_scratch;

engine::SyncResult run(const engine::LineContext& context) {
  auto r = engine::sync_line(context);
  if (!r) die("sync failed: " + engine::engine_error_text(r.error()));
  return std::move(*r);
}

// A client folder of `shape` under the scratch folder, with a profile of
// its own, saved once.
struct Line {
  fs::path client;
  engine::LineContext context;
};

Line make_line(const api::ApiClient& api, const std::string& name, const FolderShape& shape) {
  Line line;
  line.client = g_scratch / name / "client";
  const FolderStats stats = build_client_folder(line.client, shape);
  std::printf("%s client folder: %zu files, %.1f MB\n", name.c_str(), stats.files,
              stats.bytes / 1e6);
  auto profile = api::post_profile(api, name, std::nullopt);
  if (!profile) die("profile: " + profile.error().text());
  engine::LineContext& context = line.context;
  context.install = client::ClientInstall{line.client, "15.0", client::Channel::Live};
  context.state_folder = g_scratch / name / "state";
  context.api = std::make_shared<const api::ApiClient>(api);
  context.client_probe = [] { return false; };
  context.pace_factor = [](bool) { return 1.0; };
  context.profile = *profile;
  context.parts = changes::default_parts();
  const double first_save = millis([&] {
    if (run(context).outcome.kind != engine::Outcome::Kind::Saved)
      die("the first run did not save");
  });
  std::printf("%s first save %.0f ms\n", name.c_str(), first_save);
  return line;
}

// One minimap file rewritten and saved: each call gives it new content of
// the same size.
void save_one_change(const Line& line) {
  static std::uint64_t round = 0;
  std::string changed(4096, 'x');
  const std::string mark = std::to_string(++round);
  changed.replace(0, mark.size(), mark);
  write_settled(line.client / "minimap" / "minimap_17.bin", changed);
  if (run(line.context).outcome.kind != engine::Outcome::Kind::Saved)
    die("the change was not saved");
}

double one_change_save(const Line& line, int runs) {
  return best_of(runs, [&] { save_one_change(line); });
}

}  // namespace

int main() {
  g_scratch = scratch_path("orvel-bench-sync");
  fs::remove_all(g_scratch);
  remove_at_exit(g_scratch);

  devserver::Server server;
  if (!server.start()) die("the local server did not start");
  api::ApiClient api = register_bench_account(server.url(), std::string(64, 'b'));
  server.set_quota("bench", std::uint64_t{1} << 40);

  const Line heavy = make_line(api, "10k", kHeavyPlayer);
  const engine::LineContext& context = heavy.context;
  const int runs = 5;
  // Work of a few milliseconds: more runs keep a busy machine's noise out
  // of its ratios.
  const int quick_runs = 15;
  const double idle = best_of(quick_runs, [&] {
    if (run(context).outcome.kind != engine::Outcome::Kind::Nothing) die("an idle run acted");
  });
  // The scan the idle run stands on, over the same categories, warm.
  client::HashCache cache = engine::read_hash_cache(context);
  const auto categories = engine::chosen_categories(context.parts);
  client::OptionsDigestCache options;
  const double warm = best_of(quick_runs, [&] {
    if (!client::scan_client(heavy.client, categories, cache, platform::system_clock(), options))
      die("scan failed");
  });
  std::printf("idle sync %.1f ms, warm scan %.1f ms\n", idle, warm);

  server.clear_requests();
  save_one_change(heavy);
  int uploads = 0;
  for (const auto& r : server.requests())
    if (r.method == "PUT" && r.path.starts_with("/api/v1/blobs/")) ++uploads;
  const double change_10k = one_change_save(heavy, runs);

  const Line tenfold = make_line(api, "100k", kTenfoldFiles);
  const double change_100k = one_change_save(tenfold, 3);
  std::printf("one-change save: %.1f ms at 10,000 files, %.1f ms at 100,000\n", change_10k,
              change_100k);

  const Line small = make_line(api, "history", kSmallFolder);
  const double change_first = one_change_save(small, quick_runs);
  constexpr int kVersions = 1000;
  const double growing = millis([&] {
    for (int v = 1 + quick_runs; v < kVersions; ++v) save_one_change(small);
  });
  const double change_later = one_change_save(small, quick_runs);
  std::printf(
      "one-change save of the small folder: %.1f ms after its first version, %.1f ms after %d "
      "(the versions between took %.1f s)\n",
      change_first, change_later, kVersions, growing / 1000);

  print_figure("sync.idle_over_warm_scan", idle / warm, "<=", 1.3);
  print_figure("sync.one_change_uploads", uploads, "=", 1);
  print_figure("sync.one_change_save_100k_over_10k", change_100k / change_10k, "<=", 12);
  print_figure("sync.save_after_1000_versions_over_first", change_later / change_first, "<=", 1.5);
  return 0;
}
