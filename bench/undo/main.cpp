// An undo killed at a random moment: 100 times, a computer brings a version
// of about 40 files (the options file, character files, a new character
// folder, minimap files added and removed), undoes it in a child process
// that is killed with SIGKILL somewhere during the undo, and starts again
// as the program does after a crash: recovery, then the next cycle. Counts
// the client folders that recovery left neither wholly as before the undo
// nor wholly as after it, temporaries left in them, and the cycles that
// saved anything else than one of those two folders.
// Then 40 times each for an undo and for the bring itself: killed at a
// random moment, the game saves its options file before the program starts
// again; counts the runs whose recovery lost the game's file, and those
// that left any other file neither wholly as before nor wholly as after.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "bench/folder/bench_account.hpp"
#include "bench/folder/client_folder.hpp"
#include "bench/folder/timing.hpp"
#include "core/api/lines.hpp"
#include "core/api/profiles.hpp"
#include "core/client/category.hpp"
#include "core/engine/bring.hpp"
#include "core/engine/sync_run.hpp"
#include "core/engine/undo.hpp"
#include "devserver/server.hpp"

namespace fs = std::filesystem;
using namespace orvel;
using namespace orvel::bench;

namespace {

using Files = std::map<std::string, std::string>;

constexpr int kKills = 100;
constexpr int kGameRuns = 40;

std::string options_text(const std::string& attack, int fov) {
  return "{\n    \"gameOptions\": {\n        \"fov\": " + std::to_string(fov) +
         "\n    },\n    \"hotkeyOptions\": {\n        \"attack\": \"" + attack + "\"\n    }\n}\n";
}

// The version's computer: its options, character 1, a character 2 the other
// computer lacks, and minimap files of which some are new there.
Files version_files() {
  Files f{{"conf/clientoptions.json", options_text("F1", 7)}};
  for (int i = 0; i < 8; ++i)
    f["characterdata/1/file" + std::to_string(i) + ".json"] = "v1-" + std::to_string(i);
  for (int i = 0; i < 6; ++i)
    f["characterdata/2/file" + std::to_string(i) + ".json"] = "v2-" + std::to_string(i);
  for (int i = 0; i < 10; ++i)
    f["minimap/shared" + std::to_string(i) + ".png"] = "map " + std::to_string(i);
  for (int i = 0; i < 8; ++i)
    f["minimap/new" + std::to_string(i) + ".png"] = "new map " + std::to_string(i);
  return f;
}

// The bringing computer before the bring: other options, half of character
// 1 differing, a character 3 and minimap files that the version lacks.
Files local_files() {
  Files f{{"conf/clientoptions.json", options_text("F9", 2)}};
  for (int i = 0; i < 8; ++i)
    f["characterdata/1/file" + std::to_string(i) + ".json"] =
        i % 2 ? "v1-" + std::to_string(i) : "mine-" + std::to_string(i);
  for (int i = 0; i < 4; ++i)
    f["characterdata/3/file" + std::to_string(i) + ".json"] = "c3-" + std::to_string(i);
  for (int i = 0; i < 10; ++i)
    f["minimap/shared" + std::to_string(i) + ".png"] =
        i < 5 ? "my map " + std::to_string(i) : "map " + std::to_string(i);
  for (int i = 0; i < 5; ++i)
    f["minimap/only-here" + std::to_string(i) + ".png"] = "old " + std::to_string(i);
  return f;
}

void fill(const fs::path& dir, const Files& files) {
  fs::remove_all(dir);
  for (const auto& [path, bytes] : files) {
    fs::create_directories((dir / path).parent_path());
    std::ofstream(dir / path, std::ios::binary) << bytes;
  }
}

// Every file below `dir`, temporaries included.
Files files_below(const fs::path& dir) {
  Files out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    out[fs::relative(it->path(), dir).generic_string()] = bytes.str();
  }
  return out;
}

std::size_t temporaries(const Files& files) {
  std::size_t n = 0;
  for (const auto& [path, bytes] : files)
    if (client::is_temp_file_name(fs::path(path).filename().string())) ++n;
  return n;
}

Files without_temporaries(Files files) {
  std::erase_if(files, [](const auto& f) {
    return client::is_temp_file_name(fs::path(f.first).filename().string());
  });
  return files;
}

std::map<std::string, std::string> digests_of(const api::Version& v) {
  std::map<std::string, std::string> out;
  for (const auto& f : v.file_list) out[f.path] = f.sha256;
  return out;
}

engine::LineContext context_for(const fs::path& client, const fs::path& state,
                                const api::ApiClient& api, std::int64_t profile) {
  engine::LineContext c;
  c.install = client::ClientInstall{client, "15.0", client::Channel::Live};
  c.state_folder = state;
  c.api = std::make_shared<const api::ApiClient>(api);
  c.client_probe = [] { return false; };  // never the real game's
  c.pace_factor = [](bool) { return 1.0; };
  c.profile = profile;
  c.parts = changes::default_parts();
  return c;
}

api::Version latest(const engine::LineContext& c) {
  auto got = api::get_latest_version(*c.api, c.profile, client::Channel::Live);
  if (!got || !*got) die("no latest version");
  return **got;
}

// The step in a child killed after `delay`; a negative delay lets it end.
// Answers how long the child lived.
template <class Step>
double killed_after(Step step, std::chrono::microseconds delay) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) die("fork");
  if (pid == 0) ::_exit(step() ? 0 : 3);
  if (delay.count() >= 0) {
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (delay.count() < 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    die("the step failed without a kill");
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
      .count();
}

double undo_killed_after(const engine::LineContext& c, std::chrono::microseconds delay) {
  return killed_after(
      [&] {
        auto undone = engine::undo_last(c);
        return undone && *undone;
      },
      delay);
}

constexpr const char* kOptions = "conf/clientoptions.json";

Files without_options(Files files) {
  files.erase(kOptions);
  return files;
}

}  // namespace

int main() {
  const fs::path root = scratch_path("orvel-bench-undo");
  fs::remove_all(root);
  remove_at_exit(root);

  devserver::Server server;
  if (!server.start()) die("the local server did not start");
  const api::ApiClient api = register_bench_account(server.url(), std::string(64, 'u'));

  const Files version = version_files(), before = local_files();
  // One round: a profile of its own, the version saved by the first
  // computer and brought into the second's folder as it was before.
  struct Round {
    std::int64_t profile = 0;
    engine::LineContext b;
    Files brought;
  };
  auto round = [&](int n) {
    Round r;
    auto profile = api::post_profile(api, "Round " + std::to_string(n), std::nullopt);
    if (!profile) die("profile: " + profile.error().text());
    r.profile = *profile;
    fs::remove_all(root / "a-state");
    fs::remove_all(root / "b-state");
    fill(root / "a", version);
    fill(root / "b", before);
    auto a = context_for(root / "a", root / "a-state", api, r.profile);
    if (auto saved = engine::sync_line(a); !saved)
      die("save: " + engine::engine_error_text(saved.error()));
    r.b = context_for(root / "b", root / "b-state", api, r.profile);
    if (auto brought = engine::bring_version(r.b, latest(a), false); !brought)
      die("bring: " + engine::engine_error_text(brought.error()));
    r.brought = files_below(root / "b");
    return r;
  };

  // A clean undo: how long it takes, and what the next cycle saves of it.
  Round clean = round(0);
  const double lasted = undo_killed_after(clean.b, std::chrono::microseconds(-1));
  if (without_temporaries(files_below(root / "b")) != before)
    die("a clean undo left another folder");
  auto cycle = engine::sync_line(clean.b);
  if (!cycle || cycle->outcome.kind != engine::Outcome::Kind::Saved) die("the undo was not saved");
  const auto undone_saved = digests_of(latest(clean.b));
  (void)api::post_profile_delete(api, clean.profile);
  std::printf("files: %zu before, %zu brought; a clean undo takes %.1f ms\n", before.size(),
              clean.brought.size(), lasted / 1000);

  std::mt19937 random(47);
  std::uniform_int_distribution<std::int64_t> moment(0, static_cast<std::int64_t>(lasted));
  int mixed = 0, left_temporaries = 0, mixed_saves = 0, recovery_failures = 0, undone = 0;
  for (int n = 1; n <= kKills; ++n) {
    Round r = round(n);
    (void)undo_killed_after(r.b, std::chrono::microseconds(moment(random)));
    // As at the next start: recovery first, then the cycle.
    if (auto recovered = engine::recover_channel(r.b); !recovered) {
      ++recovery_failures;
      std::printf("round %d: recovery failed: %s\n", n, recovered.error().text().c_str());
    }
    const Files now = files_below(root / "b");
    left_temporaries += temporaries(now) > 0;
    const Files seen = without_temporaries(now);
    const bool is_before = seen == before, is_brought = seen == r.brought;
    undone += is_before;
    if (!is_before && !is_brought) {
      ++mixed;
      std::printf("round %d: the folder is mixed\n", n);
    }
    auto next = engine::sync_line(r.b);
    if (!next) die("cycle: " + engine::engine_error_text(next.error()));
    const auto kind = next->outcome.kind;
    const bool fine =
        (kind == engine::Outcome::Kind::Nothing && is_brought) ||
        (kind == engine::Outcome::Kind::Saved && digests_of(latest(r.b)) == undone_saved);
    if (!fine) {
      ++mixed_saves;
      std::printf("round %d: the cycle answered %s over a folder it should not\n", n,
                  engine::outcome_to_json(next->outcome).c_str());
    }
    (void)api::post_profile_delete(api, r.profile);
  }
  std::printf("%d kills: %d folders undone, %d as brought, %d mixed\n", kKills, undone,
              kKills - undone - mixed, mixed);

  // The game writes between the crash and the next start. One loop kills
  // the undo, the other the bring (its round stops before the bring).
  const std::string game = options_text("G5", 11);
  const Files not_brought = without_options(before);
  int lost_undo = 0, mixed_undo = 0, lost_bring = 0, mixed_bring = 0;
  auto after_start = [&](const engine::LineContext& c, const Files& step_end, int& lost,
                         int& mixed_rest, const char* what, int n) {
    std::ofstream(root / "b" / kOptions, std::ios::binary | std::ios::trunc) << game;
    if (auto recovered = engine::recover_channel(c); !recovered)
      std::printf("%s %d: recovery failed: %s\n", what, n, recovered.error().text().c_str());
    const Files now = without_temporaries(files_below(root / "b"));
    auto options = now.find(kOptions);
    if (options == now.end() || options->second != game) {
      ++lost;
      std::printf("%s %d: the game's options file was lost\n", what, n);
    }
    const Files rest = without_options(now);
    if (rest != not_brought && rest != without_options(step_end)) {
      ++mixed_rest;
      std::printf("%s %d: the other files are mixed\n", what, n);
    }
  };
  for (int n = 1; n <= kGameRuns; ++n) {
    Round r = round(1000 + n);
    (void)undo_killed_after(r.b, std::chrono::microseconds(moment(random)));
    after_start(r.b, r.brought, lost_undo, mixed_undo, "undo", n);
    (void)api::post_profile_delete(api, r.profile);
  }
  // A clean bring's time, for the moments to kill one at.
  Round timing = round(2000);
  (void)engine::undo_last(timing.b);
  const api::Version brought_version = latest(timing.b);
  fill(root / "b", before);
  fs::remove_all(root / "b-state");
  const double bring_lasted = killed_after(
      [&] { return engine::bring_version(timing.b, brought_version, false).has_value(); },
      std::chrono::microseconds(-1));
  (void)api::post_profile_delete(api, timing.profile);
  std::printf("a clean bring takes %.1f ms\n", bring_lasted / 1000);
  std::uniform_int_distribution<std::int64_t> bring_moment(0,
                                                           static_cast<std::int64_t>(bring_lasted));
  for (int n = 1; n <= kGameRuns; ++n) {
    Round r = round(3000 + n);
    const api::Version v = latest(r.b);
    // Back to before the bring, with no entry left: the kill cuts a bring.
    (void)engine::undo_last(r.b);
    fs::remove_all(root / "b-state");
    fill(root / "b", before);
    (void)killed_after([&] { return engine::bring_version(r.b, v, false).has_value(); },
                       std::chrono::microseconds(bring_moment(random)));
    after_start(r.b, r.brought, lost_bring, mixed_bring, "bring", n);
    (void)api::post_profile_delete(api, r.profile);
  }
  std::printf("%d runs each: the game's write lost %d times (undo), %d times (bring)\n", kGameRuns,
              lost_undo, lost_bring);
  print_figure("undo.kill9_mixed_folders", mixed, "=", 0);
  print_figure("undo.kill9_folders_with_temporaries", left_temporaries, "=", 0);
  print_figure("undo.kill9_cycles_saving_mixed", mixed_saves, "=", 0);
  print_figure("undo.kill9_recovery_failures", recovery_failures, "=", 0);
  print_figure("undo.kill9_game_write_lost", lost_undo, "=", 0);
  print_figure("undo.kill9_game_write_other_files_mixed", mixed_undo, "=", 0);
  print_figure("bring.kill9_game_write_lost", lost_bring, "=", 0);
  print_figure("bring.kill9_game_write_other_files_mixed", mixed_bring, "=", 0);
  return mixed + left_temporaries + mixed_saves + recovery_failures + lost_undo + mixed_undo +
                     lost_bring + mixed_bring ==
                 0
             ? 0
             : 1;
}
