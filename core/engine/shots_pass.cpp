/*
 * Sends the game's screenshots from the install folder to the cloud, one pass per call. A pass
 * drops the files that the ledger knows unchanged or the user's filter excludes, then reads,
 * hashes, checks and uploads the rest one by one, pausing in between. Accepted shots and refusal
 * counts gather in a batch; a flush posts it and only then marks the shots as up and stores the
 * ledger, so the stored state does not run ahead of the server. A refused file is recorded and
 * passed over, full or unavailable storage ends the loop but still flushes, and other errors fail
 * the pass.
 */
#include "core/engine/shots_pass.hpp"

#include <algorithm>
#include <thread>

#include "core/api/account.hpp"
#include "core/api/lines.hpp"
#include "core/api/profiles.hpp"
#include "core/client/scan.hpp"
#include "core/client/sha256.hpp"
#include "core/engine/shot_check.hpp"
#include "core/engine/state_folder.hpp"
#include "core/json/object.hpp"
#include "platform/clock.hpp"
#include "platform/file_read.hpp"

namespace orvel::engine {

namespace {

// The longest working time, 5 seconds, that a pause is computed from.
constexpr std::int64_t kMaxPacedNanos = 5'000'000'000;

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool listed(const std::vector<std::string>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Whether a screenshot that could not be read is refused for it (it is gone,
// grew past the cap, is no regular file or not ours to read: it stays so
// until it changes) rather than left to a disk that failed the read, which
// fails the pass so that the next one reads it again.
bool refuses_file(const std::error_code& e) {
  using std::errc;
  return platform::is_no_file(e) || e == errc::file_too_large || e == errc::permission_denied ||
         e == errc::operation_not_permitted || e == errc::invalid_argument ||
         e == errc::is_a_directory || e == errc::too_many_symbolic_link_levels ||
         e == errc::filename_too_long;
}

// What the pass does on a refused PUT: a reason to record, a flag to stop
// on, or a failure of the pass.
enum class PutRefusal { NotAScreenshot, Full, Later, Fail };

// Only Http errors with a code named here let the pass go on or end in order; any other kind or
// code fails it.
PutRefusal classify(const api::ApiError& e) {
  if (e.kind != api::ApiError::Kind::Http) return PutRefusal::Fail;
  if (e.code == "not_a_screenshot") return PutRefusal::NotAScreenshot;
  if (e.code == "quota" || e.code == "shots_full" || e.code == "shots_locked")
    return PutRefusal::Full;
  if (e.code == "storage_unavailable") return PutRefusal::Later;
  return PutRefusal::Fail;
}

}  // namespace

json::Value shots_summary_to_json(const ShotsSummary& s) {
  json::Value rejected = json::Value::object();
  for (const auto& [reason, n] : s.rejected) json::append_member(rejected, reason, n);
  json::Value out = json::Value::object();
  out["sent"] = s.sent;
  out["rejected"] = std::move(rejected);
  out["full"] = s.full;
  out["off"] = s.off;
  out["later"] = s.later;
  out["skipped"] = s.skipped;
  return out;
}

// A name that is not a client screenshot's is not filtered: it goes on to check_png_shot, which
// refuses it and gets it recorded. Words match exactly, case included.
bool shot_filtered(const api::ShotsFilter& filter, std::string_view file_name) {
  auto split = shot_character_event(file_name);
  if (!split) return false;
  return listed(filter.skip_events, split->event) ||
         listed(filter.skip_characters, split->character);
}

EngineResult<void> flush_shots(client::Channel channel, const api::ApiClient& client,
                               const std::filesystem::path& shots_json, ShotsBatch& batch,
                               std::uint64_t& sent, ShotsLedger& ledger) {
  // Ledger changes alone do not get past this return, which is why push_shots stores once more at
  // its end.
  if (batch.shots.empty() && batch.rejected.empty()) return {};
  // The counts leave the batch before the post, so flushing the same batch again after a failure
  // would repeat the shots but not the counts.
  const auto rejected = std::exchange(batch.rejected, {});
  if (auto posted = api::post_line_shots(client, channel, batch.shots, rejected); !posted)
    return fail(std::move(posted.error()));
  for (const auto& shot : batch.shots) {
    auto it = ledger.states.find(shot.path);
    // Copies the known state so that size, time and digest survive and only `up` changes.
    client::ShotState state = it != ledger.states.end() ? it->second : client::ShotState{};
    state.up = true;
    ledger.set(shot.path, std::move(state));
    ++sent;
  }
  batch.shots.clear();
  if (auto written =
          store_shot_states(shots_json, ledger.states, ledger.changed, ledger.generation);
      !written)
    return fail(std::move(written.error()));
  // Cleared only after a successful store; until then the changes still count as unwritten.
  ledger.changed.clear();
  return {};
}

std::chrono::nanoseconds shots_pause(double factor, std::int64_t spent_nanos) {
  // Written as a negation so that a NaN factor also means no pause.
  if (!(factor > 0)) return std::chrono::nanoseconds{0};
  // The cap holds the time, not the product: 8 s of work counts as 5 s, so factor 0.5 pauses 2.5 s
  // and factor 2 pauses 10 s. A negative time counts as 0.
  const std::int64_t spent = std::clamp<std::int64_t>(spent_nanos, 0, kMaxPacedNanos);
  return std::chrono::nanoseconds{static_cast<std::int64_t>(factor * static_cast<double>(spent))};
}

EngineResult<ShotsSummary> push_shots(const LineContext& context) {
  return push_shots(context,
                    [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); });
}

// A failure returns at once. What earlier flushes stored stays, and the shots handled since the
// last one are taken up again by the next pass.
EngineResult<ShotsSummary> push_shots(const LineContext& context, const ShotsSleep& sleep) {
  ShotsSummary summary;
  if (!context.parts.contains(changes::Part::Screenshots)) {
    summary.off = true;
    return summary;
  }
  const api::ApiClient& client = *context.api;
  auto me = api::get_me(client);
  if (!me) return fail(std::move(me.error()));
  if (me->shots.limit == 0) {
    summary.off = true;
    return summary;
  }

  auto read = read_shots_state(context);
  if (!read) return std::unexpected(std::move(read.error()));
  ShotsLedger ledger{std::move(read->states), {}, read->generation};
  const std::filesystem::path file = shots_file(context);

  // Without the filter the pass cannot know which screenshots the user
  // keeps off the cloud, so it uploads nothing and tries again next run.
  auto filter = api::get_shots_filter(client);
  if (!filter) {
    summary.later = true;
    return summary;
  }

  std::vector<client::LocalFile> candidates;
  for (auto& local :
       client::list_client_files(context.install.dir, client::Category::Screenshots)) {
    // Size and time alone decide here, so an unchanged file is not opened. A change in either
    // sends it through the full check again.
    auto known = ledger.states.find(local.path);
    if (known != ledger.states.end() && known->second.size == local.size &&
        known->second.modified == local.modified) {
      // Refused before and still there unchanged: it is not looked at
      // again, and it is still a file of the folder that is not the game's.
      const auto& reject = known->second.reject;
      // Counted in the summary but not in the batch, so an old refusal is not posted again. "size"
      // also stands for files that could not be read, and stays out of the summary here and below.
      if (reject && *reject != "size") ++summary.rejected[*reject];
      continue;
    }
    // Not recorded in the ledger, so a later change of the filter brings the file back in.
    if (shot_filtered(*filter, file_name_of(local.path))) {
      ++summary.skipped;
      continue;
    }
    candidates.push_back(std::move(local));
  }

  const platform::Clock& clock = clock_of(context);
  const std::uint64_t total = candidates.size();
  std::uint64_t done = 0, bytes = 0, sent = 0;
  ShotsBatch batch;
  for (const auto& shot : candidates) {
    ++done;
    const std::int64_t start = clock.steady_nanos();
    std::optional<std::string> content;
    // A file listed above the cap is not read at all; it falls through to the "size" refusal with
    // no content.
    if (shot.size <= kMaxShotBytes) {
      // Capped again here: the file may have grown since it was listed.
      const auto full = shot.full(context.install.dir);
      auto read = platform::read_file(full, kMaxShotBytes);
      if (read)
        content = std::move(*read);
      else if (!refuses_file(read.error()))
        return fail(client::CoreError::io(full, read.error()));
    }
    if (!content) {
      ledger.set(shot.path, {shot.size, shot.modified, std::nullopt, false, "size"});
      ++batch.rejected["size"];
      continue;
    }
    const std::string digest = client::sha256_hex(*content);
    auto known = ledger.states.find(shot.path);
    // The same bytes under a new time, such as a touched file: only the ledger's size and time are
    // renewed, with no upload and no post.
    if (known != ledger.states.end() && known->second.up && known->second.sha256 == digest) {
      ledger.set(shot.path, {shot.size, shot.modified, digest, true, std::nullopt});
      continue;
    }

    std::optional<std::string> reason;
    if (auto refused = check_png_shot(file_name_of(shot.path), *content)) {
      reason = std::string(reject_word(*refused));
    } else {
      auto missing = api::post_blobs_missing(client, {digest});
      if (!missing) return fail(std::move(missing.error()));
      // When the server already holds the content the upload is skipped, but the shot still joins
      // the batch below.
      if (!missing->empty()) {
        auto put = api::put_shot_blob(client, digest, *content);
        if (!put) {
          switch (classify(put.error())) {
            case PutRefusal::NotAScreenshot:
              // The server's own reason is recorded and counted just like a word from the local
              // check.
              reason = put.error().detail;
              break;
            case PutRefusal::Full:
              summary.full = true;
              break;
            case PutRefusal::Later:
              summary.later = true;
              break;
            case PutRefusal::Fail:
              return fail(std::move(put.error()));
          }
          // The breaks above only leave the switch; this one leaves the loop. The current shot is
          // not recorded, so the next pass tries it again, and the shots accepted before it are
          // still flushed.
          if (summary.full || summary.later) break;
        }
      }
    }
    if (reason) {
      ++batch.rejected[*reason];
      ++summary.rejected[*reason];
      ledger.set(shot.path, {shot.size, shot.modified, digest, false, reason});
    } else {
      batch.shots.push_back(client::Entry{client::Category::Screenshots, shot.path, shot.size,
                                          digest, shot.modified, std::nullopt});
      // `up` stays false until flush_shots has posted the batch.
      ledger.set(shot.path, {shot.size, shot.modified, digest, false, std::nullopt});
    }

    bytes += shot.size;
    report_shots_activity(context, done, total, bytes);
    const bool running = context.client_probe ? context.client_probe() : false;
    // Without a pace function the factor is 1, a rest as long as the work on this shot, counted
    // from before its read.
    const double factor = context.pace_factor ? context.pace_factor(running) : 1.0;
    if (factor > 0) sleep(shots_pause(factor, clock.steady_nanos() - start));

    // Only shots fill a batch; refusal counts wait for the next flush, at the latest the one after
    // the loop.
    if (batch.shots.size() >= kShotsBatch) {
      if (auto flushed = flush_shots(context.install.channel, client, file, batch, sent, ledger);
          !flushed)
        return std::unexpected(std::move(flushed.error()));
    }
  }

  if (auto flushed = flush_shots(context.install.channel, client, file, batch, sent, ledger);
      !flushed)
    return std::unexpected(std::move(flushed.error()));
  // Covers what the flush leaves unwritten when its batch is empty, such as the renewed times of
  // shots already up.
  if (auto written = store_shot_states(file, ledger.states, ledger.changed, ledger.generation);
      !written)
    return fail(std::move(written.error()));
  summary.sent = sent;
  return summary;
}

}  // namespace orvel::engine
