#include "core/api/call_cancel.hpp"

#include <algorithm>

namespace orvel::api {

namespace {
thread_local CallCancel* scope_cancel = nullptr;
}  // namespace

void CallCancel::cancel() {
  std::vector<std::pair<std::uint64_t, std::function<void()>>> stops;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    stops.swap(stops_);
  }
  // A stop may run the HTTP client's own handlers, which take locks of
  // their own.
  for (auto& [id, stop] : stops) stop();
}

bool CallCancel::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

std::optional<std::uint64_t> CallCancel::watch(std::function<void()> stop) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return std::nullopt;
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

CallCancel* CallCancel::current() { return scope_cancel; }

CancelScope::CancelScope(std::shared_ptr<CallCancel> cancel)
    : cancel_(std::move(cancel)), outer_(scope_cancel) {
  scope_cancel = cancel_.get();
}

CancelScope::~CancelScope() { scope_cancel = outer_; }

}  // namespace orvel::api
