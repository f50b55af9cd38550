/*
 * Builds the channel's local list in two steps that hand a leased digest cache from one to the
 * other. The folder scan works through the lease and passes it on with the files; the finishing
 * step stores it, appends the cloud's entries of unchosen categories, merges the options file
 * where both sides share it, and puts the list in path order. The merge prefers the state folder's
 * copy of the cloud's options, so a line in step with the cloud can do without a download. A
 * failure at any step leaves the caller without a list.
 */
#include "core/engine/scan_line.hpp"

#include <algorithm>

#include "core/api/lines.hpp"
#include "core/changes/parts.hpp"
#include "core/client/options.hpp"
#include "core/client/options_merge.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/state_folder.hpp"
#include "core/engine/version_files.hpp"

namespace orvel::engine {

using changes::Part;
using client::Category;
using client::ScannedFile;

namespace {

// The cloud's options file for the merge: the state folder's copy when the
// synced state names this very file and the copy is intact, else a download
// checked against its digest.
EngineResult<std::optional<std::string>> cloud_options(const LineContext& context,
                                                       const client::Entry* cloud) {
  // An empty optional inside a success: the cloud has no options file, and the merge goes ahead
  // with the local content alone.
  if (!cloud) return std::optional<std::string>();
  if (auto synced = read_synced(context)) {
    const bool holds = std::any_of(synced->files.begin(), synced->files.end(), [&](const auto& e) {
      return e.path == cloud->path && e.sha256 == cloud->sha256;
    });
    if (holds) {
      // Without a usable copy this answers none, and the download below takes over.
      if (auto kept = synced_options(context, *synced)) return kept;
    }
  }
  auto bytes = api::get_blob(*context.api, cloud->sha256);
  if (!bytes) return fail(std::move(bytes.error()), cloud->path);
  if (client::sha256_hex(*bytes) != cloud->sha256)
    return fail(client::CoreError::mismatch(cloud->path));
  return std::optional<std::string>(std::move(*bytes));
}

// Replaces the options entry of the list in place. Without a local options file nothing is added,
// even when the cloud has one. Every step that can fail runs before the first write to the entry,
// so a failure leaves the list as it was.
std::expected<void, EngineError> merge_options_file(const LineContext& context,
                                                    const std::vector<client::Entry>& cloud,
                                                    std::vector<ScannedFile>& list) {
  auto local = std::find_if(list.begin(), list.end(), [](const ScannedFile& f) {
    return f.entry.category == Category::Options;
  });
  if (local == list.end()) return {};
  auto other = cloud_options(context, client::first_options(cloud));
  if (!other) return std::unexpected(std::move(other.error()));
  auto bytes = client::read_source(*local);
  if (!bytes) return fail(std::move(bytes.error()));
  auto merged = merge_line_options(
      context.parts, *bytes, *other ? std::optional<std::string_view>(**other) : std::nullopt);
  if (!merged) return fail(std::move(merged.error()));
  auto compare = client::options_hash(*merged);
  if (!compare) return fail(std::move(compare.error()));
  // Digest, size and compare hash must describe the merged bytes, which may differ from the file
  // on disk.
  local->entry.sha256 = client::sha256_hex(*merged);
  local->entry.size = merged->size();
  local->entry.compare = std::move(*compare);
  // The merged content exists only in memory, so it becomes the entry's source. It is moved last
  // because the digest and size above still read it.
  local->source = client::BytesSource{std::move(*merged)};
  return {};
}

}  // namespace

std::vector<client::Entry> entries_of(const std::vector<ScannedFile>& files) {
  std::vector<client::Entry> entries;
  entries.reserve(files.size());
  for (const auto& f : files) entries.push_back(f.entry);
  return entries;
}

bool merges_options(changes::PartSet parts) {
  // With both chosen, or neither, no section has to be taken from the other side.
  return parts.contains(Part::Hotkeys) != parts.contains(Part::Options);
}

std::expected<std::string, client::CoreError> merge_line_options(
    changes::PartSet parts, std::string_view local, std::optional<std::string_view> cloud) {
  return client::merge_options(
      local, cloud, [parts](std::string_view key) { return changes::part_key_filter(parts, key); });
}

EngineResult<std::vector<ScannedFile>> scan_line(const LineContext& context,
                                                 const std::optional<api::Version>& latest) {
  auto scanned = scan_folder(context);
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  return finish_scan(context, std::move(*scanned),
                     latest ? version_entries(*latest) : std::vector<client::Entry>{});
}

EngineResult<FolderScan> scan_folder(const LineContext& context) {
  HashCacheLease cache = take_hash_cache(context);
  const auto categories = chosen_categories(context.parts);
  // One process-wide copy: the options file is normalised again only when
  // its size or time moved.
  static client::OptionsDigestCache options_digests;
  bool changed = false;
  auto scanned = client::scan_client(context.install.dir, categories, cache.cache(),
                                     clock_of(context), options_digests, changed);
  if (changed) cache.mark_changed();  // before a failure too: the records it changed stay
  if (!scanned) return fail(std::move(scanned.error()));
  // The lease leaves with the files, so that finish_scan can store what this scan changed.
  return FolderScan{std::move(cache), std::move(*scanned)};
}

EngineResult<std::vector<ScannedFile>> finish_scan(const LineContext& context, FolderScan scan,
                                                   const std::vector<client::Entry>& cloud) {
  // Stored before the merge, which may download and fail: the digests worked out by the scan are
  // kept even then.
  if (auto stored = store_hash_cache(std::move(scan.cache)); !stored)
    return fail(std::move(stored.error()));
  std::vector<ScannedFile> list = std::move(scan.files);

  // Left out of the list, these files would be missing from a version saved from it.
  for (const auto& e : cloud)
    if (!changes::category_chosen(context.parts, e.category))
      list.push_back(ScannedFile{e, client::MissingSource{}});

  if (merges_options(context.parts)) {
    if (auto merged = merge_options_file(context, cloud, list); !merged)
      return std::unexpected(std::move(merged.error()));
  }

  // The scan answers its files sorted; only the cloud's files of unchosen
  // parts can break the order, and a sorted list is left as it is.
  const auto by_path = [](const ScannedFile& a, const ScannedFile& b) {
    return a.entry.path < b.entry.path;
  };
  // Stable, so of two entries with the same path the scanned one stays ahead of the cloud's.
  if (!std::is_sorted(list.begin(), list.end(), by_path))
    std::stable_sort(list.begin(), list.end(), by_path);
  return list;
}

}  // namespace orvel::engine
