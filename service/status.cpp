/*
 * Gives the status its JSON form and holds the small rules for changing it. A snapshot is copied
 * from the live state, then turned into a value tree and compact text without touching that state
 * again. The pending mark and its origin are set and cleared together here. The throttle thins out
 * progress reports by time.
 */
#include "service/status.hpp"

#include "core/json/write.hpp"

namespace orvel::service {
namespace {

json::Value install_to_value(const Install& i) {
  json::Value v = json::Value::object();
  v["channel"] = std::string(client::channel_word(i.channel));
  v["root"] = i.root;
  v["version"] = json::or_null(i.version);
  v["last"] = json::or_null(i.last, engine::outcome_to_value);
  v["shots"] = json::or_null(i.shots, engine::shots_summary_to_json);
  v["needs_choice"] = json::or_null(i.needs_choice, engine::outcome_to_value);
  v["error"] = json::or_null(i.error, ui_error_to_value);
  v["recovery"] = json::or_null(i.recovery, [](const RecoveryNote& r) {
    json::Value out = json::Value::object();
    out["what"] = r.what;
    out["at"] = r.at;
    json::Value lost = json::Value::array();
    for (const auto& path : r.lost) lost.push_back(path);
    out["lost"] = std::move(lost);
    out["journal_lost"] = r.journal_lost;
    return out;
  });
  return v;
}

}  // namespace

std::string_view pending_from_word(PendingFrom from) {
  switch (from) {
    case PendingFrom::Change:
      return "change";
    case PendingFrom::Undo:
      return "undo";
    case PendingFrom::Market:
      return "market";
  }
  return "change";
}

// Change wins over the other origins and stays until cleared; otherwise the latest origin replaces
// the one before. Undo then Market gives Market, while Change then Undo stays Change and answers
// false, since nothing in the status moved.
bool note_pending(Status& st, PendingFrom from) {
  const bool was = st.pending;
  const std::optional<PendingFrom> before = st.pending_from;
  if (st.pending_from != PendingFrom::Change) st.pending_from = from;
  st.pending = true;
  return !was || st.pending_from != before;
}

void clear_pending(Status& st) {
  st.pending = false;
  // Without this reset an old Change would stick to the next pending mark, whatever caused it.
  st.pending_from.reset();
}

// Returns a copy, which publish_if takes under the status lock and delivers after releasing it.
Status status_snapshot(const ServiceState& state) { return state; }

json::Value status_to_value(const Status& s) {
  json::Value v = json::Value::object();
  v["signed_in"] = s.signed_in;
  v["user"] = json::or_null(s.user);
  if (s.profile) {
    json::Value p = json::Value::object();
    p["id"] = s.profile->id;
    p["name"] = s.profile->name;
    v["profile"] = std::move(p);
  } else {
    v["profile"] = nullptr;
  }
  v["needs_profile"] = s.needs_profile;
  v["device_name"] = s.device_name;
  v["paused"] = s.paused;
  v["working"] = s.working;
  v["client_open"] = s.client_open;
  json::Value installs = json::Value::array();
  for (const auto& i : s.installs) installs.push_back(install_to_value(i));
  v["installs"] = std::move(installs);
  v["last_run"] = json::or_null(s.last_run);
  v["signed_out"] = s.signed_out;
  v["activity"] = json::or_null(s.activity, engine::activity_to_json);
  v["pending"] = s.pending;
  v["next_run"] = json::or_null(s.next_run);
  v["pending_from"] = json::or_null(
      s.pending_from, [](PendingFrom f) { return std::string(pending_from_word(f)); });
  return v;
}

std::string status_to_json(const Status& s) {
  return json::write(status_to_value(s), json::Layout::Compact);
}

// Starting one second back, more than the 300 ms gap, lets the first report through at once.
ActivityThrottle::ActivityThrottle(const platform::Clock& clock)
    : clock_(clock), last_(clock.steady_nanos() - 1'000'000'000) {}

bool ActivityThrottle::admit(const engine::Activity& activity) {
  const std::int64_t now = clock_.steady_nanos();
  // The time moves only on admission, so refused reports do not prolong the wait: of reports at 0,
  // 100 and 350 ms, the first and last pass. A finished batch, such as 3 of 3, passes at any time
  // and starts a new gap.
  if (now - last_ < kActivityGapNanos && activity.done != activity.total) return false;
  last_ = now;
  return true;
}

}  // namespace orvel::service
