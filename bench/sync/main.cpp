// One channel's sync run over the 10,000-file client folder of the scan
// benchmark, against the local server: an idle run against the warm scan
// it stands on, and the uploads of a save after one file changed.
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

}  // namespace

int main() {
  g_scratch = scratch_path("orvel-bench-sync");
  fs::remove_all(g_scratch);
  remove_at_exit(g_scratch);
  const fs::path client = g_scratch / "client";
  const FolderStats stats = build_client_folder(client);
  std::printf("client folder: %zu files, %.1f MB\n", stats.files, stats.bytes / 1e6);

  devserver::Server server;
  if (!server.start()) die("the local server did not start");
  api::ApiClient api = register_bench_account(server.url(), std::string(64, 'b'));
  server.set_quota("bench", std::uint64_t{1} << 40);
  auto profile = api::post_profile(api, "Main", std::nullopt);
  if (!profile) die("profile: " + profile.error().text());

  engine::LineContext context;
  context.install = client::ClientInstall{client, "15.0", client::Channel::Live};
  context.state_folder = g_scratch / "state";
  context.api = std::make_shared<const api::ApiClient>(api);
  context.client_probe = [] { return false; };
  context.pace_factor = [](bool) { return 1.0; };
  context.profile = *profile;
  context.parts = changes::default_parts();

  const double first = millis([&] {
    if (run(context).outcome.kind != engine::Outcome::Kind::Saved)
      die("the first run did not save");
  });
  std::printf("first save %.0f ms\n", first);

  const int runs = 5;
  const double idle = best_of(runs, [&] {
    if (run(context).outcome.kind != engine::Outcome::Kind::Nothing) die("an idle run acted");
  });
  // The scan the idle run stands on, over the same categories, warm.
  client::HashCache cache = engine::read_hash_cache(context);
  const auto categories = engine::chosen_categories(context.parts);
  client::OptionsDigestCache options;
  const double warm = best_of(runs, [&] {
    if (!client::scan_client(client, categories, cache, platform::system_clock(), options))
      die("scan failed");
  });
  std::printf("idle sync %.1f ms, warm scan %.1f ms\n", idle, warm);

  std::string changed(4096, 'x');
  write_settled(client / "minimap" / "minimap_17.bin", changed);
  server.clear_requests();
  if (run(context).outcome.kind != engine::Outcome::Kind::Saved) die("the change was not saved");
  int uploads = 0;
  for (const auto& r : server.requests())
    if (r.method == "PUT" && r.path.starts_with("/api/v1/blobs/")) ++uploads;

  print_figure("sync.idle_over_warm_scan", idle / warm, "<=", 1.3);
  print_figure("sync.one_change_uploads", uploads, "=", 1);
  return 0;
}
