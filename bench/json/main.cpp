// The object operations on one options file of 100,000 top-level keys, as a
// cloud version or a market item can bring: equality, key sorting, both
// merges and the snapshot comparison. Prints their total time in seconds.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/changes/snapshot_diff.hpp"
#include "core/client/options.hpp"
#include "core/client/options_merge.hpp"
#include "core/json/equal.hpp"
#include "core/json/object.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"

using namespace orvel;

namespace {

constexpr int kKeys = 100'000;

std::string options_text(int changed) {
  json::Value v = json::Value::object();
  for (int i = kKeys - 1; i >= 0; --i) {
    char key[16];
    std::snprintf(key, sizeof key, "k%06d", i);
    json::append_member(v, key, json::Value{{"value", i == changed ? -1 : i}, {"on", true}});
  }
  return json::write(v);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const std::string a_text = options_text(-1);
  const std::string b_text = options_text(kKeys / 2);
  json::Value a = client::parse_options(a_text).value();
  json::Value reversed = json::Value::object();
  {
    std::vector<std::pair<std::string, json::Value>> members;
    for (const auto& [k, v] : a.items()) members.emplace_back(k, v);
    for (auto it = members.rbegin(); it != members.rend(); ++it)
      json::append_member(reversed, it->first, it->second);
  }

  double total = 0;
  auto timed = [&](const char* name, auto&& op) {
    auto start = std::chrono::steady_clock::now();
    bool ok = op();
    double s = seconds_since(start);
    total += s;
    std::printf("%-24s %.3f s%s\n", name, s, ok ? "" : "  (unexpected result)");
  };

  timed("json_equal", [&] { return json::json_equal(a, reversed); });
  timed("sort_keys", [&] { return json::sort_keys(reversed).size() == kKeys; });
  auto every_key = [](std::string_view) { return true; };
  auto no_key = [](std::string_view) { return false; };
  timed("merge_options", [&] {
    return client::merge_options(a_text, std::string_view(b_text), no_key).has_value();
  });
  timed("merge_incoming_options", [&] {
    return client::merge_incoming_options(b_text, std::string_view(a_text), every_key).has_value();
  });
  timed("diff_snapshots", [&] {
    const client::Entry old_entry{
        client::Category::Options, "conf/clientoptions.json", 1, "a", 0, std::nullopt};
    client::Entry new_entry = old_entry;
    new_entry.sha256 = "b";
    changes::Snapshot old_side{std::span(&old_entry, 1),
                               [&](const client::Entry&) { return std::optional(a_text); }};
    changes::Snapshot new_side{std::span(&new_entry, 1),
                               [&](const client::Entry&) { return std::optional(b_text); }};
    return changes::diff_snapshots(old_side, new_side).size() == 1;
  });
  std::printf("figure json.object_ops_100k_keys_s %.3f goal <= 1\n", total);
  return total <= 1 ? 0 : 1;
}
