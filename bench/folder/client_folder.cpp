/*
 * Generates a synthetic client folder from a fixed-seed generator and handles the scratch folder's
 * name and removal. One generator supplies the options values first, then a size and the contents
 * for each binary file, so adding, dropping or reordering a draw changes everything generated
 * after it. Both the options text and the random files go through the same settled write, and the
 * counts returned are gathered along the way.
 */
#include "bench/folder/client_folder.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/json/value.hpp"
#include "core/json/write.hpp"

namespace fs = std::filesystem;

namespace orvel::bench {
namespace {

// A xorshift generator: shifts and xors alone map zero to zero, so the seed must not be zero.
struct Rng {
  std::uint64_t s = 0x9e3779b97f4a7c15u;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Both ends are included: between(1, 40000) takes a remainder of 0 to 39999 and adds 1. It needs
  // lo <= hi.
  std::size_t between(std::size_t lo, std::size_t hi) { return lo + next() % (hi - lo + 1); }
};

void fill(std::string& buf, std::size_t size, Rng& rng) {
  buf.resize(size);
  // Only whole 8-byte words are drawn. For size 20 the loop writes at 0 and 8, and bytes 16 to 19
  // stay as resize left them: zero where the buffer grew, otherwise from its earlier contents.
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::uint64_t v = rng.next();
    std::memcpy(buf.data() + i, &v, 8);
  }
}

// Options: hotkey sets with action bars (about 120 KB each), and plain sections.
std::string options_text(Rng& rng, int hotkey_sets) {
  json::Value root = json::Value::object();
  root["deviceCookieOptions"] = {{"id", "0f1e2d3c"}};
  root["clientWindowOptions"] = {{"x", 10}, {"y", 20}, {"maximised", false}};
  auto& hotkeys = root["hotkeyOptions"];
  hotkeys["currentHotkeySetName"] = "set 0";
  auto& sets = hotkeys["hotkeySets"];
  for (int s = 0; s < hotkey_sets; ++s) {
    auto& set = sets["set " + std::to_string(s)];
    for (int b = 0; b < 300; ++b) {
      json::Value action = json::Value::object();
      action["actionsetting"] = {
          {"action", "useObject"}, {"useType", "target"}, {"object", rng.between(1, 40000)}};
      action["keySequence"] = "Ctrl+F" + std::to_string(b % 12);
      action["chatText"] = "exura vita " + std::to_string(rng.next() % 1000);
      // Unless the draw is a multiple of 7 the quotient has no finite decimal form: 1 gives
      // 0.142857..., 14 gives 2.
      action["zoom"] = static_cast<double>(rng.between(1, 1000)) / 7.0;
      set["actionBar" + std::to_string(b)] = std::move(action);
    }
  }
  for (int g = 0; g < 200; ++g)
    root["gameOption" + std::to_string(g)] = {{"value", g}, {"enabled", g % 2 == 0}};
  return json::write(root, json::Layout::Pretty4);
}

}  // namespace

void write_settled(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the check below covers opening, writing and
  // flushing alike. It must also precede setting the time, since a later flush would move it to
  // now.
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", p.c_str());
    std::exit(2);
  }
  // Settled files, as on a player's disk: the cache may trust their times.
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24));
}

fs::path scratch_path(const std::string& name) {
  const char* env = std::getenv("ORVEL_BENCH_DIR");
  const fs::path base = env && *env ? fs::path(env) : fs::temp_directory_path();
  // The process id keeps benchmarks running at the same time in separate folders.
  return base / (name + "-" + std::to_string(::getpid()));
}

namespace {
fs::path g_remove_at_exit;
void remove_registered() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing; an exception leaving an exit handler
  // would terminate the program.
  fs::remove_all(g_remove_at_exit, ignored);
}
}  // namespace

void remove_at_exit(const fs::path& folder) {
  // An atexit handler takes no arguments, so the path travels in a global; a second call replaces
  // it. A forked child inherits the handler, so a process that forks should register afterwards.
  g_remove_at_exit = folder;
  std::atexit(remove_registered);
}

FolderStats build_client_folder(const fs::path& client, const FolderShape& shape) {
  Rng rng;
  std::string buf;
  FolderStats stats;
  fs::create_directories(client / "conf");
  const std::string options = options_text(rng, shape.hotkey_sets);
  write_settled(client / "conf" / "clientoptions.json", options);
  stats.files = 1;
  stats.bytes = options.size();
  stats.options_bytes = options.size();
  auto put = [&](const fs::path& path, std::size_t min, std::size_t max) {
    fill(buf, rng.between(min, max), rng);
    stats.bytes += buf.size();
    ++stats.files;
    write_settled(path, buf);
  };
  for (int c = 0; c < shape.characters; ++c) {
    fs::path dir = client / "characterdata" / std::to_string(100000 + c);
    fs::create_directories(dir);
    // With kSmallFolder: 1 options file + (5 * 20 - 1) character files + 400 minimap files = 500.
    const int files = shape.files_per_character - (c == shape.characters - 1 ? 1 : 0);
    for (int f = 0; f < files; ++f)
      put(dir / ("file" + std::to_string(f) + ".json"), shape.character_min, shape.character_max);
  }
  fs::create_directories(client / "minimap");
  for (int m = 0; m < shape.minimap; ++m)
    put(client / "minimap" / ("minimap_" + std::to_string(m) + ".bin"), shape.minimap_min,
        shape.minimap_max);
  fs::create_directories(client / "screenshots");
  for (int s = 0; s < shape.screenshots; ++s)
    put(client / "screenshots" / ("shot_" + std::to_string(s) + ".png"), shape.screenshot_min,
        shape.screenshot_max);
  return stats;
}

}  // namespace orvel::bench
