// The object operations on one options file of many top-level keys, as a
// cloud version or a market item can bring: equality, key sorting, both
// merges and the snapshot comparison, at 10,000 and at 100,000 keys in one
// run. Every one of them should grow linearly with the keys: the figure is
// how much longer ten times the keys take. Beside it, the options merge
// against parsing the same document, and the absolute time at 100,000 keys
// (which measures the machine as much as the code, so it has no goal).
// Times are processor times, best of a few runs.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bench/folder/timing.hpp"
#include "core/changes/snapshot_diff.hpp"
#include "core/client/options.hpp"
#include "core/client/options_merge.hpp"
#include "core/json/equal.hpp"
#include "core/json/object.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"

using namespace orvel;
using bench::print_figure;

namespace {

constexpr int kRuns = 9;

// The processor time of the best of a few runs, in milliseconds: on a
// shared machine the time spent waiting for a processor is not the work's.
double best_of(int runs, const std::function<void()>& run) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const std::clock_t start = std::clock();
    run();
    best = std::min(best, 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  return best;
}

std::string options_text(int keys, int changed) {
  json::Value v = json::Value::object();
  for (int i = keys - 1; i >= 0; --i) {
    char key[16];
    std::snprintf(key, sizeof key, "k%06d", i);
    json::append_member(v, key, json::Value{{"value", i == changed ? -1 : i}, {"on", true}});
  }
  return json::write(v);
}

struct Documents {
  explicit Documents(int keys)
      : keys(keys), a_text(options_text(keys, -1)), b_text(options_text(keys, keys / 2)) {
    a = client::parse_options(a_text).value();
    std::vector<std::pair<std::string, json::Value>> members;
    for (const auto& [k, v] : a.items()) members.emplace_back(k, v);
    reversed = json::Value::object();
    for (auto it = members.rbegin(); it != members.rend(); ++it)
      json::append_member(reversed, it->first, it->second);
  }
  int keys;
  std::string a_text, b_text;
  json::Value a, reversed;
};

bool every_key(std::string_view) { return true; }
bool no_key(std::string_view) { return false; }

// Milliseconds of each operation on one document (best of a few runs),
// and their sum. Each run goes once over every copy of the document and
// counts the mean: with as many copies as make up 100,000 keys, both sizes
// work on as much memory, none of it left warm in the caches by the run
// before, and the growth that remains is the operations' own.
double object_ops_ms(const std::vector<Documents>& copies, bool print) {
  double total = 0;
  const double n = static_cast<double>(copies.size());
  auto timed = [&](const char* name, auto&& op) {
    bool ok = true;
    const double ms = best_of(kRuns,
                              [&] {
                                for (const auto& d : copies) ok = op(d) && ok;
                              }) /
                      n;
    total += ms;
    if (print) std::printf("  %-24s %8.1f ms%s\n", name, ms, ok ? "" : "  (unexpected result)");
  };
  timed("json_equal", [](const Documents& d) { return json::json_equal(d.a, d.reversed); });
  timed("sort_keys", [](const Documents& d) {
    return json::sort_keys(d.reversed).size() == static_cast<std::size_t>(d.keys);
  });
  timed("merge_options", [](const Documents& d) {
    return client::merge_options(d.a_text, std::string_view(d.b_text), no_key).has_value();
  });
  timed("merge_incoming_options", [](const Documents& d) {
    return client::merge_incoming_options(d.b_text, std::string_view(d.a_text), every_key)
        .has_value();
  });
  timed("diff_snapshots", [](const Documents& d) {
    const client::Entry old_entry{
        client::Category::Options, "conf/clientoptions.json", 1, "a", 0, std::nullopt};
    client::Entry new_entry = old_entry;
    new_entry.sha256 = "b";
    changes::Snapshot old_side{std::span(&old_entry, 1),
                               [&](const client::Entry&) { return std::optional(d.a_text); }};
    changes::Snapshot new_side{std::span(&new_entry, 1),
                               [&](const client::Entry&) { return std::optional(d.b_text); }};
    return changes::diff_snapshots(old_side, new_side).size() == 1;
  });
  return total;
}

}  // namespace

int main() {
  // The allocator keeps what it was given, so every run reuses the memory
  // the first one touched: on a virtual machine a fresh page can cost more
  // than the work done on it, and when the allocator hands memory back is
  // its own affair, not the operations'.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  std::vector<Documents> small, large;
  for (int i = 0; i < 10; ++i) small.emplace_back(10'000);
  large.emplace_back(100'000);
  std::printf("10,000 keys (mean over ten copies):\n");
  const double small_ms = object_ops_ms(small, true);
  std::printf("100,000 keys:\n");
  const double large_ms = object_ops_ms(large, true);

  const Documents& d = large.front();
  const double parse_ms = best_of(kRuns, [&] { (void)json::parse(d.a_text); });
  const double merge_ms = best_of(
      kRuns, [&] { (void)client::merge_options(d.a_text, std::string_view(d.b_text), no_key); });
  std::printf("parse %.1f ms, merge_options %.1f ms (100,000 keys)\n", parse_ms, merge_ms);

  const double growth = large_ms / small_ms;
  const double merge_over_parse = merge_ms / parse_ms;
  std::printf("figure json.object_ops_100k_keys_s %.3f\n", large_ms / 1000);
  print_figure("json.object_ops_growth_10x", growth, "<=", 12);
  print_figure("json.merge_over_parse", merge_over_parse, "<=", 3);
  return growth <= 12 && merge_over_parse <= 3 ? 0 : 1;
}
