// Applying a market item of the largest size the server takes (200 MB,
// counted in MiB) against the devserver: the resident memory that the apply
// adds at its peak, measured in a process of its own so that the server's
// copy of the item does not count. One of the item's files is larger than
// a version's download may be, as one file of an item may be.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/folder/child_line.hpp"
#include "bench/folder/timing.hpp"
#include "core/api/account.hpp"
#include "core/api/market.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/line_context.hpp"
#include "core/engine/market_apply.hpp"
#include "devserver/server.hpp"

namespace fs = std::filesystem;
using namespace orvel;
using bench::die;
using bench::print_figure;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Bytes that do not compress, so that neither side's gzip hides the size.
std::string noise(std::uint64_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  std::uint64_t s = seed * 0x9e3779b97f4a7c15u + 1;
  for (std::uint64_t i = 0; i + 8 <= size; i += 8) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    for (int b = 0; b < 8; ++b) out[i + b] = static_cast<char>(s >> (8 * b));
  }
  return out;
}

struct ItemFile {
  std::string path, content;
};

// 200 MiB in all: an options file, a character's hotkeys, one minimap file
// of 80 MiB and the rest in minimap files of 4 MiB.
std::vector<ItemFile> item_files() {
  std::vector<ItemFile> files = {
      {"conf/clientoptions.json", R"({"gameOptions": {"fov": 2}, "hotkeyOptions": {}})"},
      {"characterdata/0/hotkeys.json", R"({"bar": [1, 2, 3]})"},
      {"minimap/Minimap_Color_big.png", noise(80 * kMiB, 1)},
  };
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.content.size();
  for (int n = 0; total < engine::kMarketMaxBytes; ++n) {
    const std::uint64_t size = std::min<std::uint64_t>(4 * kMiB, engine::kMarketMaxBytes - total);
    files.push_back({"minimap/Minimap_Color_" + std::to_string(n) + ".png", noise(size, n + 2)});
    total += size;
  }
  return files;
}

// The child: one apply of the item into the client folder, with the peak
// resident memory counted from just before it.
int run_apply(const char* url, const char* client_dir, const char* state_dir, const char* id) {
  auto line = bench::child_line(url, client_dir, state_dir);
  if (!line) return 2;
  engine::LineContext& ctx = *line;
  client::ApplyOptions how;
  how.characters = {"1"};

  const double before = bench::status_mib("VmRSS:");
  bench::reset_peak_rss();
  auto download = api::post_market_download(*ctx.api, std::strtoll(id, nullptr, 10));
  if (!download) {
    std::fprintf(stderr, "download failed: %s\n", download.error().text().c_str());
    return 2;
  }
  auto journal = engine::apply_market_item(ctx, download->files, how);
  if (!journal) {
    std::fprintf(stderr, "apply failed: %s\n", engine::engine_error_text(journal.error()).c_str());
    return 2;
  }
  const double peak = bench::status_mib("VmHWM:");
  std::printf("%zu files written, resident %.1f MiB before, peak %.1f MiB\n",
              journal->created.size() + journal->replaced.size(), before, peak);
  std::printf("added %.2f\n", peak - before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string_view(argv[1]) == "--apply")
    return run_apply(argv[2], argv[3], argv[4], argv[5]);

  const char* env = std::getenv("ORVEL_BENCH_DIR");
  const fs::path base = env && *env ? fs::path(env) : fs::temp_directory_path();
  const fs::path root = base / ("orvel-bench-market-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "client" / "conf");
  fs::create_directories(root / "client" / "characterdata" / "1");
  std::ofstream(root / "client" / "conf" / "clientoptions.json")
      << R"({"gameOptions": {"fov": 1}})";

  devserver::Server server;
  if (!server.start()) die("the devserver did not start");
  api::ApiClient c = api::api_client_new(server.url(), std::nullopt);
  c.machine = "bench";
  if (!api::post_register(c, "bench", "bench@example.com", "password1", "bench", std::nullopt))
    die("registration failed");

  std::vector<api::MarketFile> listed;
  std::uint64_t total = 0;
  {
    const auto files = item_files();
    for (const auto& f : files) {
      const std::string sha = client::sha256_hex(f.content);
      if (auto put = api::put_market_blob(c, sha, f.content); !put)
        die("upload of " + f.path + " failed: " + put.error().text());
      listed.push_back({f.path, sha, f.content.size()});
      total += f.content.size();
    }
  }
  json::Value meta = {{"name", "Big kit"},
                      {"description", ""},
                      {"vocations", json::Value::array()},
                      {"tags", json::Value::array()}};
  auto id = api::post_market(c, meta, {"options", "characters", "minimap"}, listed);
  if (!id) die("publication failed: " + id.error().text());
  std::printf("item: %zu files, %.1f MiB\n", listed.size(), total / double(kMiB));

  ::setenv("ORVEL_BENCH_TOKEN", c.token->c_str(), 1);
  const std::string command = bench::quoted(fs::read_symlink("/proc/self/exe")) + " --apply " +
                              bench::quoted(server.url()) + " " + bench::quoted(root / "client") +
                              " " + bench::quoted(root / "state") + " " + std::to_string(*id);
  const double added = bench::run_for_added(command);
  fs::remove_all(root);
  if (added < 0) die("the apply failed");
  print_figure("market.apply_200mb_peak_rss_mb", added, "<=", 64);
  return added <= 64 ? 0 : 1;
}
