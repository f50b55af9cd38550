#include "service/sync_cycle.hpp"

#include <algorithm>
#include <utility>

#include "core/api/call_cancel.hpp"
#include "core/api/profiles.hpp"
#include "core/client/installs.hpp"
#include "core/engine/undo_entries.hpp"
#include "service/recover_steps.hpp"
#include "service/sign_in.hpp"
#include "service/ui_error.hpp"

namespace orvel::service {
namespace {

Install* entry_of(ServiceState& st, client::Channel channel) {
  for (auto& i : st.installs)
    if (i.channel == channel) return &i;
  return nullptr;
}

}  // namespace

std::optional<engine::LineContext> full_context(Service& service, client::Channel channel,
                                                const engine::ClientProbe& probe) {
  auto context = line_context(service, channel);
  if (!context) return std::nullopt;
  context->client_probe = probe ? probe : service.client_probe();
  context->pace_factor = pace_factor;
  // The engine tells each path it changed in the client folder, so the
  // line knows the program's own writes from the user's.
  context->written = written_sink(service, channel, context->install.dir);
  context->recovered = recovery_sink(service, channel);
  auto throttle = std::make_shared<ActivityThrottle>(service.clock());
  context->activity = [throttle, &service](const engine::Activity& a) {
    report_activity(*throttle, service, a);
  };
  return context;
}

void note_changes_made_meanwhile(Service& service, std::span<const client::Channel> undone) {
  for (const auto& install : client::find_installs()) {
    // What differs there is the undo's, which waits already.
    if (std::find(undone.begin(), undone.end(), install.channel) != undone.end()) continue;
    auto context = line_context(service, install.channel);
    if (!context) continue;
    // A folder that cannot be read now is the cycle's to report.
    auto waiting = engine::local_changes_waiting(*context);
    if (waiting && *waiting) {
      service.publish_if([](ServiceState& st) { return note_pending(st, PendingFrom::Change); });
      return;
    }
  }
}

void record_sync_error(Install& entry, const UiError& error) { entry.error = error; }

void record_sync_result(Install& entry, const engine::EngineResult<engine::SyncResult>& result) {
  if (!result) {
    record_sync_error(entry, error_text(result.error()));
    return;
  }
  using Kind = engine::Outcome::Kind;
  const engine::Outcome& outcome = result->outcome;
  entry.error.reset();
  entry.shots = result->shots;
  switch (outcome.kind) {
    case Kind::Nothing:
      if (!entry.last) entry.last = outcome;
      break;
    case Kind::NeedsChoice:
      entry.last = outcome;
      entry.needs_choice = outcome;
      break;
    default:
      entry.last = outcome;
      entry.needs_choice.reset();
      break;
  }
}

namespace {

// How a cycle's work ended: whether it got past the profile (and so ran the
// installations), whether every installation's run ended without error, and
// whether it gave up for a request that needs no server.
struct CycleEnd {
  bool synced = false;
  bool clean = false;
  bool given_up = false;
};

// At the end of a step: a give-up that waited for the step takes effect now.
bool gives_up(const std::shared_ptr<api::CallCancel>& give_up) {
  if (!give_up) return false;
  give_up->release();
  return give_up->cancelled();
}

CycleEnd cycle_work(Service& service, const SharedClient& client, const engine::ClientProbe& probe,
                    const std::shared_ptr<api::CallCancel>& give_up) {
  if (auto parts = api::get_choice(*client)) service.set_chosen_parts(*parts);
  if (gives_up(give_up)) return {.given_up = true};
  rescan_installs(service);
  const bool ready = resolve_profile(service);
  if (gives_up(give_up)) return {.given_up = true};
  if (!ready) return {};

  CycleEnd end{true, true};
  const auto installs = client::find_installs();
  std::size_t ran = 0;
  for (const auto& install : installs) {
    std::optional<engine::EngineResult<engine::SyncResult>> result;
    UiError error;
    std::optional<SharedClient> used;
    if (auto context = full_context(service, install.channel, probe)) {
      // Once the run has written into the client folder, it goes to its
      // end: nothing of it is given up until then.
      if (give_up)
        context->written = [give_up, told = std::move(context->written)](std::string_view path) {
          give_up->hold();
          told(path);
        };
      used = context->api;
      result = engine::sync_line(*context);
      // A wait given up cut the run short, before it changed anything:
      // nothing is recorded, and the cycle comes again after the request.
      if (!*result && give_up && give_up->cancelled()) {
        end.given_up = true;
        break;
      }
      if (!*result) error = check_line_error(service, *used, result->error());
    } else {
      error = {"no_client", ""};
    }
    const bool ok = result && *result;
    if (!ok) end.clean = false;
    ++ran;
    service.publish([&](ServiceState& st) {
      Install* entry = entry_of(st, install.channel);
      if (!entry) return;
      if (ok)
        record_sync_result(*entry, *result);
      else
        record_sync_error(*entry, error);
    });
    if (!service.read_status([](const ServiceState& st) { return st.signed_in; })) break;
    if (gives_up(give_up)) {
      end.given_up = true;
      break;
    }
  }
  if (ran < installs.size()) end.clean = false;
  return end;
}

}  // namespace

bool run_cycle(Service& service, const engine::ClientProbe& probe,
               std::optional<std::int64_t> next_run, std::shared_ptr<api::CallCancel> give_up) {
  auto client = service.api_client();
  const bool idle = !client || service.settings().paused;
  if (idle) {
    // Nothing to do and nothing published; the line's next due time is
    // still kept for the next publication.
    if (next_run)
      service.publish_if([&](ServiceState& st) {
        st.next_run = next_run;
        return false;
      });
    return true;
  }
  // Working from the first request on: the choice and the profile calls
  // each wait up to the transport's limit on a silent server.
  std::optional<std::int64_t> before;
  service.publish([&](ServiceState& st) {
    before = st.next_run;
    st.working = true;
    st.next_run.reset();
  });
  CycleEnd end;
  {
    std::optional<api::CancelScope> scope;
    if (give_up) scope.emplace(give_up);
    end = cycle_work(service, *client, probe, give_up);
  }

  const std::int64_t now = engine::unix_seconds(service.clock());
  service.publish([&](ServiceState& st) {
    st.working = false;
    // A request's cycle leaves the line's timers as they were; one given
    // up comes again as soon as the request it made way for is done.
    st.next_run = end.given_up ? now : next_run ? next_run : before;
    if (end.synced && !end.given_up) {
      st.activity.reset();
      st.last_run = now;
    }
    if (end.clean && !end.given_up) clear_pending(st);
  });
  return !end.given_up;
}

}  // namespace orvel::service
