/*
 * Settles a channel through two operations: bringing a cloud version into the client folder, and
 * saving the folder as a new version. apply_choice does one or the other, while go_back_to does
 * both in turn, so that the older content ends up on top of the channel's history. Each step's
 * failure ends the run at once; errors of the shared engine steps pass through as they are, and
 * plain core errors go through fail first.
 */
#include "core/engine/choice.hpp"

#include <string>

#include "core/api/lines.hpp"
#include "core/engine/bring.hpp"
#include "core/engine/save_version.hpp"
#include "core/engine/scan_line.hpp"
#include "core/engine/state_folder.hpp"
#include "core/engine/undo.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_layer.hpp"

namespace orvel::engine {

using client::CoreError;

namespace {

// The cloud choice made while the client runs, finished by a later run.
std::expected<void, CoreError> write_pending_restore(const LineContext& context, std::int64_t id) {
  // The channel's folder may not exist yet when the choice is made, so it is created before the id
  // is written as decimal text.
  const auto folder = channel_dir(context);
  if (auto made = platform::make_dirs(folder); !made)
    return std::unexpected(CoreError::io(folder, made.error()));
  const auto path = folder / std::string(kPendingRestoreFile);
  platform::WriteOptions options;
  options.temp_name = std::string(kPendingRestoreFile) + ".tmp";
  if (auto written = platform::write_file_atomic(path, std::to_string(id), options); !written)
    return std::unexpected(CoreError::io(path, written.error()));
  return {};
}

// Without a cloud version the scan has nothing to compare with, and save_version is told so by its
// fourth argument, which is true only in that case.
EngineResult<Outcome> save_local(const LineContext& context,
                                 const std::optional<api::Version>& latest) {
  auto local = scan_line(context, latest);
  if (!local) return std::unexpected(std::move(local.error()));
  return save_version(context, *local, nullptr, !latest, "change", std::nullopt);
}

}  // namespace

// Recovery comes before the request and the choice, so neither a bring nor a save starts from a
// channel whose recovery failed.
EngineResult<Outcome> apply_choice(const LineContext& context, bool take_cloud) {
  if (auto recovered = recover_channel(context); !recovered)
    return fail(std::move(recovered.error()));
  auto latest = api::get_latest_version(*context.api, context.profile, context.install.channel);
  if (!latest) return fail(std::move(latest.error()));
  // The outer value holds the request's result and the inner one whether a version exists: taking
  // the cloud side of an empty channel ends as a local save.
  if (!take_cloud || !*latest) return save_local(context, *latest);

  const api::Version& version = **latest;
  // Nothing in the client folder is touched while the client runs; only the version's id is kept.
  if (context.client_probe()) {
    if (auto written = write_pending_restore(context, version.id); !written)
      return fail(std::move(written.error()));
    return Outcome::waiting_client();
  }
  // A failed bring returns before the removal below, so a choice remembered earlier stays in
  // place.
  auto journal = bring_version(context, version, true);
  if (!journal) return std::unexpected(std::move(journal.error()));
  (void)platform::remove_file(channel_dir(context) / std::string(kPendingRestoreFile));
  return Outcome::restored(version.id, version.device_name);
}

EngineResult<Outcome> go_back_to(const LineContext& context, std::int64_t id) {
  if (context.client_probe()) return Outcome::waiting_client();
  auto version = api::get_version_at(*context.api, "versions/" + std::to_string(id));
  if (!version) return fail(std::move(version.error()));
  // The restore's change list says what going back changed: it is told
  // against the state synced before the bring, which records the brought
  // version in its place (against that, nothing would have changed).
  auto before = read_synced_state(context);
  if (!before) return fail(std::move(before.error()));
  // Read before the bring for the same reason as the state itself.
  std::optional<std::string> before_options;
  if (*before) {
    auto options = synced_options_state(context, **before);
    if (!options) return fail(std::move(options.error()));
    before_options = std::move(*options);
  }
  auto journal = bring_version(context, *version, false);
  if (!journal) return std::unexpected(std::move(journal.error()));
  // The scan and the save build on the channel's newest version, not on the one brought back:
  // going back to 7 when the latest is 12 scans against 12 and hands 7 to the save as the version
  // restored.
  auto latest = api::get_latest_version(*context.api, context.profile, context.install.channel);
  if (!latest) return fail(std::move(latest.error()));
  auto local = scan_line(context, *latest);
  if (!local) return std::unexpected(std::move(local.error()));
  std::vector<changes::Change> changes;
  // A channel never synced has no earlier state to compare with, so its restore is saved with an
  // empty change list.
  if (*before) {
    auto listed = changes_from(**before, before_options, *local);
    if (!listed) return fail(std::move(listed.error()));
    changes = std::move(*listed);
  }
  return save_version_with(context, *local, std::move(changes), false, "restore", id);
}

}  // namespace orvel::engine
