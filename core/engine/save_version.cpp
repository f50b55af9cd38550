#include "core/engine/save_version.hpp"

#include <set>
#include <unordered_set>

#include "core/api/lines.hpp"
#include "core/changes/snapshot_diff.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/state_folder.hpp"

namespace orvel::engine {

using client::Category;
using client::Entry;
using client::ScannedFile;

namespace {

const ScannedFile* find_path(const std::vector<ScannedFile>& local, std::string_view path) {
  for (const auto& f : local)
    if (f.entry.path == path) return &f;
  return nullptr;
}

std::vector<Entry> entries_of(const std::vector<ScannedFile>& local) {
  std::vector<Entry> entries;
  entries.reserve(local.size());
  for (const auto& f : local) entries.push_back(f.entry);
  return entries;
}

std::expected<void, EngineError> upload_missing(const LineContext& context,
                                                const std::vector<ScannedFile>& local,
                                                const std::vector<Entry>& entries) {
  std::vector<std::string> digests;
  digests.reserve(entries.size());
  for (const auto& e : entries) digests.push_back(e.sha256);
  auto missing = api::post_blobs_missing(*context.api, digests);
  if (!missing) return fail(std::move(missing.error()));
  const std::unordered_set<std::string> wanted(missing->begin(), missing->end());
  if (wanted.empty()) return {};

  Activity activity{"files", 0, wanted.size(), 0};
  std::unordered_set<std::string> met;
  for (const auto& f : local) {
    if (!wanted.contains(f.entry.sha256) || !met.insert(f.entry.sha256).second) continue;
    auto bytes = client::read_source(f.source);
    if (!bytes && bytes.error().kind == client::CoreError::Kind::Mismatch)
      return fail(client::CoreError::message(f.entry.path + " mudou durante o envio"));
    if (!bytes) return fail(std::move(bytes.error()));
    // The game may have rewritten the file since the scan: never store
    // content under a digest it does not have.
    if (client::sha256_hex(*bytes) != f.entry.sha256)
      return fail(client::CoreError::message(f.entry.path + " mudou durante o envio"));
    if (auto put = api::put_blob(*context.api, f.entry.sha256, *bytes); !put)
      return fail(std::move(put.error()));
    activity.done = met.size();
    activity.bytes += bytes->size();
    if (context.activity) context.activity(activity);
  }
  return {};
}

std::optional<std::string> options_content(const std::vector<ScannedFile>& local) {
  for (const auto& f : local) {
    if (f.entry.category != Category::Options) continue;
    auto bytes = client::read_source(f.source);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }
  return std::nullopt;
}

}  // namespace

std::vector<changes::Change> changes_from(const client::Synced& old,
                                          const std::optional<std::string>& old_options,
                                          const std::vector<ScannedFile>& local) {
  const std::vector<Entry> entries = entries_of(local);
  changes::Snapshot old_side{old.files, [&](const Entry& e) -> std::optional<std::string> {
                               if (e.category != Category::Options) return std::nullopt;
                               return old_options;
                             }};
  changes::Snapshot new_side{entries, [&](const Entry& e) -> std::optional<std::string> {
                               if (e.category != Category::Options) return std::nullopt;
                               const ScannedFile* f = find_path(local, e.path);
                               if (!f) return std::nullopt;
                               auto bytes = client::read_source(f->source);
                               if (!bytes) return std::nullopt;
                               return std::move(*bytes);
                             }};
  return changes::diff_snapshots(old_side, new_side);
}

EngineResult<Outcome> save_version(const LineContext& context,
                                   const std::vector<ScannedFile>& local,
                                   const std::optional<client::Synced>& synced, bool no_cloud,
                                   const std::string& reason,
                                   std::optional<std::int64_t> restored_from) {
  std::vector<changes::Change> changes;
  // The old side's options only when the kept copy is the synced file itself.
  if (synced) changes = changes_from(*synced, synced_options(context, *synced), local);
  return save_version_with(context, local, std::move(changes), no_cloud, reason, restored_from);
}

EngineResult<Outcome> save_version_with(const LineContext& context,
                                        const std::vector<ScannedFile>& local,
                                        std::vector<changes::Change> changes, bool no_cloud,
                                        const std::string& reason,
                                        std::optional<std::int64_t> restored_from) {
  const std::vector<Entry> entries = entries_of(local);
  if (auto uploaded = upload_missing(context, local, entries); !uploaded)
    return std::unexpected(std::move(uploaded.error()));

  const std::string used = no_cloud && reason == "change" ? "first" : reason;
  auto posted = api::post_version(*context.api, context.profile, context.install.channel, entries,
                                  changes, used, context.install.version, restored_from);
  if (!posted) return fail(std::move(posted.error()));

  if (auto written = write_synced(context, posted->version, entries, options_content(local));
      !written)
    return fail(std::move(written.error()));
  if (!posted->created) return Outcome::adopted(posted->version);
  return Outcome::saved(posted->version, std::move(changes), used == "first");
}

}  // namespace orvel::engine
