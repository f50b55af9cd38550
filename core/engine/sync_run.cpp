#include "core/engine/sync_run.hpp"

#include <future>
#include <system_error>

#include "core/api/call_cancel.hpp"
#include "core/api/lines.hpp"
#include "core/engine/bring.hpp"
#include "core/engine/choice.hpp"
#include "core/engine/decide.hpp"
#include "core/engine/save_version.hpp"
#include "core/engine/scan_line.hpp"
#include "core/engine/state_folder.hpp"
#include "core/engine/undo.hpp"
#include "core/engine/version_files.hpp"
#include "platform/file_stat.hpp"

namespace orvel::engine {

using client::CoreError;

namespace {

EngineResult<SyncResult> with_shots(const LineContext& context, Outcome outcome) {
  auto shots = push_shots(context);
  if (!shots) return std::unexpected(std::move(shots.error()));
  return SyncResult{std::move(outcome), std::move(*shots)};
}

EngineResult<Outcome> adopt(const LineContext& context, const api::Version& latest) {
  auto options = fetch_options_file(*context.api, latest.file_list);
  if (!options) return std::unexpected(std::move(options.error()));
  if (auto w = write_synced(context, latest.id, version_entries(latest), *options); !w)
    return fail(std::move(w.error()));
  return Outcome::adopted(latest.id);
}

EngineResult<Outcome> bring(const LineContext& context, const api::Version& latest,
                            BringMode mode) {
  if (context.client_probe && context.client_probe()) return Outcome::waiting_client();
  auto journal = bring_version(context, latest, mode == BringMode::Restore);
  if (!journal) return std::unexpected(std::move(journal.error()));
  return mode == BringMode::Restore ? Outcome::restored(latest.id, latest.device_name)
                                    : Outcome::pulled(latest.id, latest.device_name);
}

EngineResult<Outcome> act(const LineContext& context, const Decision& decision,
                          const std::vector<client::ScannedFile>& local,
                          const client::Synced* synced, const std::optional<api::Version>& latest) {
  using K = Decision::Kind;
  switch (decision.kind) {
    case K::Nothing:
      return Outcome::nothing();
    case K::Save:
      return save_version(context, local, synced, !latest, "change", std::nullopt);
    case K::Adopt:
      if (!latest) return fail(CoreError::message("adotar pede uma versão"));
      return adopt(context, *latest);
    case K::Pull:
    case K::Restore:
      if (!latest) return fail(CoreError::message("trazer pede uma versão"));
      return bring(context, *latest, synced ? BringMode::Pull : BringMode::Restore);
    case K::Ask:
      if (!latest) return fail(CoreError::message("perguntar pede uma versão"));
      return Outcome::needs_choice(latest->id, latest->created_at, latest->device_name);
  }
  return Outcome::nothing();
}

// The channel's latest cloud version, checked, with its entries.
struct LatestAnswer {
  EngineResult<std::optional<api::Version>> latest = std::optional<api::Version>();
  std::vector<client::Entry> files;
};

LatestAnswer ask_latest(const LineContext& context) {
  LatestAnswer out;
  auto latest = api::get_latest_version(*context.api, context.profile, context.install.channel);
  if (!latest) {
    out.latest = fail(std::move(latest.error()));
    return out;
  }
  if (*latest) {
    if (auto checked = check_version_files(**latest); !checked) {
      out.latest = fail(std::move(checked.error()));
      return out;
    }
    out.files = version_entries(**latest);
  }
  out.latest = std::move(*latest);
  return out;
}

}  // namespace

EngineResult<SyncResult> sync_line(const LineContext& context) {
  // A step cut short by a crash is rolled back before anything is compared:
  // a half-brought folder must never be saved as a version.
  if (auto recovered = recover_channel(context); !recovered)
    return fail(std::move(recovered.error()));
  if (platform::stat_path(channel_dir(context) / kPendingRestoreFile)) {
    auto chosen = apply_choice(context, true);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    return with_shots(context, std::move(*chosen));
  }

  // Only looked at: the kept record itself, not a copy of its every file.
  auto synced_state = read_synced_shared(context);
  if (!synced_state) return fail(std::move(synced_state.error()));
  const std::shared_ptr<const client::Synced> synced = std::move(*synced_state);
  // The request goes out while the folder is scanned: the scan writes
  // nothing until the answer is in, and a failed request is still the
  // run's answer before anything of the scan counts.
  LatestAnswer answer;
  // The request stays the caller's on the other thread: given up with it.
  auto ask = [&context, &answer, call = api::CallCancel::current()] {
    api::CancelScope scope(call);
    answer = ask_latest(context);
  };
  std::future<void> asked;
  try {
    asked = std::async(std::launch::async, ask);
  } catch (const std::system_error&) {
    ask();  // no thread to spare: one after the other
  }
  auto scanned = scan_folder(context);
  if (asked.valid()) asked.get();
  if (!answer.latest) return std::unexpected(std::move(answer.latest.error()));
  std::optional<api::Version>& latest = *answer.latest;
  if (!scanned) return std::unexpected(std::move(scanned.error()));

  auto local = finish_scan(context, std::move(*scanned), answer.files);
  if (!local) return std::unexpected(std::move(local.error()));
  const std::vector<client::Entry> entries = entries_of(*local);

  // Only a channel never synced, facing a cloud version, asks whether the
  // client is fresh: an idle run skips the listing.
  const bool fresh = !synced && latest && is_fresh_client(context.install.dir);
  std::optional<CloudRecord> cloud;
  if (latest) cloud = CloudRecord{std::to_string(latest->id), std::move(answer.files)};

  const Decision decision = decide(entries, fresh, synced.get(), cloud);
  auto outcome = act(context, decision, *local, synced.get(), latest);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return with_shots(context, std::move(*outcome));
}

EngineResult<bool> local_changes_waiting(const LineContext& context) {
  auto synced = read_synced_shared(context);
  if (!synced) return fail(std::move(synced.error()));
  if (!*synced) return false;
  auto scanned = scan_folder(context);
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  auto local = finish_scan(context, std::move(*scanned), (*synced)->files);
  if (!local) return std::unexpected(std::move(local.error()));
  const std::vector<client::Entry> entries = entries_of(*local);
  return !same_files(entries, (*synced)->files);
}

}  // namespace orvel::engine
