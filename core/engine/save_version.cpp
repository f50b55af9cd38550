/*
 * Stores the scanned local files as a cloud version and records it as the channel's synced state.
 * save_version works out the change list against the last synced version and passes it to
 * save_version_with, which checks the file count, uploads the contents the server lacks, posts the
 * version and then writes the synced state. That order matters: contents go up before the version
 * that names them, and the synced state is written only once the server has accepted the version.
 * The first failing step ends the run with its error.
 */
#include "core/engine/save_version.hpp"

#include <set>
#include <unordered_set>

#include "core/api/lines.hpp"
#include "core/changes/snapshot_diff.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/scan_line.hpp"
#include "core/engine/state_folder.hpp"

namespace orvel::engine {

using client::Category;
using client::Entry;
using client::ScannedFile;

namespace {

// The pointer leads into `local`, so it holds only while that vector lives unchanged. Null when no
// path matches exactly.
const ScannedFile* find_path(const std::vector<ScannedFile>& local, std::string_view path) {
  for (const auto& f : local)
    if (f.entry.path == path) return &f;
  return nullptr;
}

std::expected<void, EngineError> upload_missing(const LineContext& context,
                                                const std::vector<ScannedFile>& local,
                                                const std::vector<Entry>& entries) {
  std::vector<std::string> digests;
  digests.reserve(entries.size());
  for (const auto& e : entries) digests.push_back(e.sha256);
  auto missing = api::post_blobs_missing(*context.api, digests);
  if (!missing) return fail(std::move(missing.error()));
  // As a set, this counts distinct contents and not files: two identical files that are both
  // missing count as one.
  const std::unordered_set<std::string> wanted(missing->begin(), missing->end());
  if (wanted.empty()) return {};

  Activity activity{"files", 0, wanted.size(), 0};
  std::unordered_set<std::string> met;
  for (const auto& f : local) {
    // The insert runs only for wanted digests, so `met` holds just the contents taken up so far,
    // and a second file with the same digest is skipped.
    if (!wanted.contains(f.entry.sha256) || !met.insert(f.entry.sha256).second) continue;
    auto bytes = client::read_source(f);
    if (!bytes && bytes.error().kind == client::CoreError::Kind::Mismatch)
      return fail(client::CoreError::message(f.entry.path + " mudou durante o envio"));
    if (!bytes) return fail(std::move(bytes.error()));
    // The game may have rewritten the file since the scan: never store
    // content under a digest it does not have.
    if (client::sha256_hex(*bytes) != f.entry.sha256)
      return fail(client::CoreError::message(f.entry.path + " mudou durante o envio"));
    if (auto put = api::put_blob(*context.api, f.entry.sha256, *bytes); !put)
      return fail(std::move(put.error()));
    // The current digest is already in `met`, so the count is 1 after the first upload.
    activity.done = met.size();
    activity.bytes += bytes->size();
    if (context.activity) context.activity(activity);
  }
  return {};
}

// The bytes of a local options file: none when it has none to give (a
// file of an unchosen part, one rewritten since the scan); a read that
// failed is that failure.
std::expected<std::optional<std::string>, client::CoreError> options_bytes(const ScannedFile& f) {
  auto bytes = client::read_source(f);
  if (bytes) return std::optional(std::move(*bytes));
  // Only an Io error counts as a failure here; an error of another kind means there are no bytes
  // to give, and the caller goes on without them.
  if (bytes.error().kind == client::CoreError::Kind::Io) return std::unexpected(bytes.error());
  return std::nullopt;
}

std::expected<std::optional<std::string>, client::CoreError> options_content(
    const std::vector<ScannedFile>& local) {
  // The first file of the Options category decides, even when it yields no bytes; later ones are
  // not tried.
  for (const auto& f : local)
    if (f.entry.category == Category::Options) return options_bytes(f);
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<changes::Change>, client::CoreError> changes_from(
    const client::Synced& old, const std::optional<std::string>& old_options,
    const std::vector<ScannedFile>& local) {
  const std::vector<Entry> entries = entries_of(local);
  // The content callbacks can only answer bytes or none, so a read failure is parked here and
  // checked once the diff is done.
  std::optional<client::CoreError> failed;
  changes::Snapshot old_side{old.files, [&](const Entry& e) -> std::optional<std::string> {
                               if (e.category != Category::Options) return std::nullopt;
                               // The kept copy is given for whichever old entry is in the Options
                               // category; the path is not compared.
                               return old_options;
                             }};
  changes::Snapshot new_side{entries, [&](const Entry& e) -> std::optional<std::string> {
                               if (e.category != Category::Options) return std::nullopt;
                               const ScannedFile* f = find_path(local, e.path);
                               if (!f) return std::nullopt;
                               auto bytes = options_bytes(*f);
                               if (!bytes) {
                                 // The first failure is the one reported; later ones do not
                                 // replace it.
                                 if (!failed) failed = std::move(bytes.error());
                                 return std::nullopt;
                               }
                               return std::move(*bytes);
                             }};
  auto changes = changes::diff_snapshots(old_side, new_side);
  // A list made while a read failed would lack the options file's content, so it is dropped and
  // the error returned.
  if (failed) return std::unexpected(std::move(*failed));
  return changes;
}

EngineResult<Outcome> save_version(const LineContext& context,
                                   const std::vector<ScannedFile>& local,
                                   const client::Synced* synced, bool no_cloud,
                                   const std::string& reason,
                                   std::optional<std::int64_t> restored_from) {
  // Stays empty when the channel was never synced, as there is no old side to compare with.
  std::vector<changes::Change> changes;
  if (synced) {
    // The old side's options only when the kept copy is the synced file itself.
    auto old_options = synced_options_state(context, *synced);
    if (!old_options) return fail(std::move(old_options.error()));
    auto listed = changes_from(*synced, *old_options, local);
    if (!listed) return fail(std::move(listed.error()));
    changes = std::move(*listed);
  }
  return save_version_with(context, local, std::move(changes), no_cloud, reason, restored_from);
}

EngineResult<Outcome> save_version_with(const LineContext& context,
                                        const std::vector<ScannedFile>& local,
                                        std::vector<changes::Change> changes, bool no_cloud,
                                        const std::string& reason,
                                        std::optional<std::int64_t> restored_from) {
  const std::vector<Entry> entries = entries_of(local);
  // Refused before anything is uploaded: the line keeps its latest version.
  if (const std::size_t fit = api::version_files_within_reply(entries, changes);
      fit < entries.size())
    return fail(client::CoreError::too_many_files(entries.size(), fit));
  if (auto uploaded = upload_missing(context, local, entries); !uploaded)
    return std::unexpected(std::move(uploaded.error()));

  // With no cloud version, "change" is sent as "first"; another reason goes out as given, and with
  // a cloud version "change" stays "change".
  const std::string used = no_cloud && reason == "change" ? "first" : reason;
  auto posted = api::post_version(*context.api, context.profile, context.install.channel, entries,
                                  changes, used, context.install.version, restored_from);
  if (!posted) return fail(std::move(posted.error()));

  // Without the bytes of the options file saved, options.json would go and
  // the next change list would miss the options file's changes.
  auto options = options_content(local);
  // The version is already posted at this point, so an error here returns with that version in the
  // cloud and the synced state not yet written.
  if (!options) return fail(std::move(options.error()));
  if (auto written = write_synced(context, posted->version, entries, *options); !written)
    return fail(std::move(written.error()));
  // When the server answers with a version it did not create, the outcome is adopted and the
  // change list is dropped. The synced state has been written in both cases.
  if (!posted->created) return Outcome::adopted(posted->version);
  // `first` follows the reason actually sent, so a "change" turned into "first" above is reported
  // as first. The list can be moved out now because the post was its last reader.
  return Outcome::saved(posted->version, std::move(changes), used == "first");
}

}  // namespace orvel::engine
