/*
 * Compares the local files, the last synced state and the cloud's record, and picks the one action
 * a sync run should take. Screenshots never count in these comparisons. same_files does the
 * comparing: it walks both lists in step where their order allows, and otherwise falls back to
 * indexes by path.
 */
#include "core/engine/decide.hpp"

#include <algorithm>
#include <map>

#include "core/client/scan.hpp"

namespace orvel::engine {

using client::Category;
using client::Entry;

namespace {

// The keys are views into the entries, so the list must outlive the map. For a repeated path the
// last entry wins.
std::map<std::string_view, const Entry*> index_without_shots(std::span<const Entry> list) {
  std::map<std::string_view, const Entry*> out;
  for (const auto& e : list)
    if (e.category != Category::Screenshots) out[e.path] = &e;
  return out;
}

// Different bytes can still count as equal through the compare digests, but only when both entries
// have one.
bool same_content(const Entry& a, const Entry& b) {
  if (a.sha256 == b.sha256) return true;
  return a.compare && b.compare && *a.compare == *b.compare;
}

Decision make(Decision::Kind kind, std::string version = {}) { return {kind, std::move(version)}; }

// The lists without screenshots, when both stand in strictly ascending path
// order (as scans and synced states keep them): then the two indexes would
// pair them up in this same order.
std::optional<bool> same_sorted_files(std::span<const Entry> a, std::span<const Entry> b) {
  auto next = [](std::span<const Entry> list, std::size_t i) {
    while (i < list.size() && list[i].category == Category::Screenshots) ++i;
    return i;
  };
  std::size_t i = next(a, 0), j = next(b, 0);
  const Entry* last_a = nullptr;
  const Entry* last_b = nullptr;
  bool same = true;
  while (i < a.size() || j < b.size()) {
    // One list ending first is no proof of a difference: a repeated path, as in p, p against p,
    // collapses in the index. The fallback decides.
    if (i >= a.size() || j >= b.size()) return std::nullopt;
    const Entry& x = a[i];
    const Entry& y = b[j];
    if ((last_a && !(last_a->path < x.path)) || (last_b && !(last_b->path < y.path)))
      return std::nullopt;
    if (x.path != y.path) return std::nullopt;
    // A mismatch does not end the walk, because a repeated path further on would make the index
    // use a later entry instead.
    same = same && same_content(x, y);
    last_a = &x;
    last_b = &y;
    i = next(a, i + 1);
    j = next(b, j + 1);
  }
  return same;
}

}  // namespace

bool same_files(std::span<const Entry> a, std::span<const Entry> b) {
  // This tests whether the walk reached an answer, not what it was; a definite false is returned
  // as well.
  if (auto sorted = same_sorted_files(a, b)) return *sorted;
  const auto ia = index_without_shots(a);
  const auto ib = index_without_shots(b);
  // With equal sizes, finding each path of one index in the other proves that the path sets match.
  if (ia.size() != ib.size()) return false;
  for (const auto& [path, entry] : ia) {
    auto other = ib.find(path);
    if (other == ib.end() || !same_content(*entry, *other->second)) return false;
  }
  return true;
}

Decision decide(std::span<const Entry> local, bool fresh, const client::Synced* synced,
                const std::optional<CloudRecord>& cloud) {
  using K = Decision::Kind;
  if (!cloud) {
    // Without a cloud version, a folder holding nothing but screenshots gives no reason to save.
    const bool any = std::any_of(local.begin(), local.end(), [](const Entry& e) {
      return e.category != Category::Screenshots;
    });
    return make(any ? K::Save : K::Nothing);
  }
  // With no synced state it is unknown which side changed, so differing content is restored only
  // into a fresh client and otherwise left to the user.
  if (!synced) {
    if (same_files(local, cloud->files)) return make(K::Adopt, cloud->id);
    return make(fresh ? K::Restore : K::Ask, cloud->id);
  }
  // The cloud has not moved since the last sync, so only a local change can call for action.
  if (synced->version == cloud->id)
    return make(same_files(local, synced->files) ? K::Nothing : K::Save);
  // The cloud has moved, say from 4 to 5. Local files equal to 5 only need adopting, files still
  // equal to 4 are safe to replace, and files matching neither are saved.
  if (same_files(local, cloud->files)) return make(K::Adopt, cloud->id);
  if (same_files(local, synced->files)) return make(K::Pull, cloud->id);
  return make(K::Save);
}

// Files of other categories do not stop a client from counting as fresh.
bool is_fresh_client(const std::filesystem::path& client_dir) {
  return client::list_client_files(client_dir, Category::Characters).empty() &&
         client::list_client_files(client_dir, Category::Minimap).empty();
}

}  // namespace orvel::engine
