#include "core/api/call_cancel.hpp"

#include <algorithm>

namespace orvel::api {

namespace {
thread_local CallCancel* scope_cancel = nullptr;
}  // namespace

std::vector<std::function<void()>> CallCancel::take_stops_locked() {
  std::vector<std::function<void()>> stops;
  for (auto& [id, stop] : stops_) stops.push_back(std::move(stop));
  stops_.clear();
  if (!stops.empty()) acted_ = true;
  return stops;
}

void CallCancel::hold_locked() {
  held_ = true;
  // Nothing was stopped or refused for it: nobody has seen it yet.
  if (cancelled_ && !acted_) cancelled_ = false;
}

void CallCancel::cancel() {
  std::vector<std::function<void()>> stops;
  {
    std::lock_guard lock(mutex_);
    if (wanted_) return;
    wanted_ = true;
    if (held_back()) return;
    cancelled_ = true;
    stops = take_stops_locked();
  }
  // A stop may run the HTTP client's own handlers, which take locks of
  // their own.
  for (auto& stop : stops) stop();
}

bool CallCancel::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

std::optional<std::uint64_t> CallCancel::watch(std::function<void()> stop, bool changes) {
  std::lock_guard lock(mutex_);
  const bool keeps = reach_ == Reach::Reads && changes;
  if (cancelled_) {
    if (!keeps || acted_) {
      acted_ = true;
      return std::nullopt;
    }
    hold_locked();
  }
  if (keeps) {
    // Never stopped: the server may act on it whenever its bytes arrive.
    held_ = true;
    return ++next_;
  }
  stops_.emplace_back(++next_, std::move(stop));
  return next_;
}

void CallCancel::forget(std::uint64_t id) {
  std::function<void()> gone;
  {
    std::lock_guard lock(mutex_);
    auto it =
        std::find_if(stops_.begin(), stops_.end(), [id](const auto& s) { return s.first == id; });
    if (it == stops_.end()) return;
    gone = std::move(it->second);
    stops_.erase(it);
  }
  // What the stop holds is let go of outside the lock.
}

void CallCancel::hold() {
  if (reach_ != Reach::Reads) return;
  std::lock_guard lock(mutex_);
  hold_locked();
}

void CallCancel::release() {
  std::vector<std::function<void()>> stops;
  {
    std::lock_guard lock(mutex_);
    held_ = false;
    if (!wanted_ || cancelled_) return;
    cancelled_ = true;
    stops = take_stops_locked();
  }
  for (auto& stop : stops) stop();
}

CallCancel* CallCancel::current() { return scope_cancel; }

CancelScope::CancelScope(std::shared_ptr<CallCancel> cancel)
    : cancel_(std::move(cancel)), outer_(scope_cancel) {
  scope_cancel = cancel_.get();
}

CancelScope::CancelScope(CallCancel* borrowed) : outer_(scope_cancel) { scope_cancel = borrowed; }

CancelScope::~CancelScope() { scope_cancel = outer_; }

}  // namespace orvel::api
