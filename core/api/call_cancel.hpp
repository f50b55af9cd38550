#pragma once
// How a call gives up its requests once nobody wants their answer. While a
// thread runs inside a CancelScope, each request it sends is tied to the
// scope's CallCancel: once that is cancelled, the request under way stops
// at once and later ones are not sent, each failing as a network failure.
// Requests sent outside any scope are never given up.
//
// A page call gives up the whole of it (the page dropped the load that
// asked). The work line's cycle gives up only its waits on a reply that
// changes nothing, so a request that needs no server need not wait behind
// a server that does not answer: from a request that may change something
// on the server, or a write the cycle holds the call for (hold), until the
// cycle says that step is over (release), a cancel waits, and takes effect
// only then. No change is ever left half made by giving it up.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::api {

// The network failure of a request whose call was given up, and so what a
// call given up answers.
inline constexpr std::string_view kCallGivenUp = "a página desistiu da chamada";

class CallCancel {
 public:
  enum class Reach {
    Whole,  // every request, whatever it does
    Reads,  // only the waits of requests that change nothing
  };
  explicit CallCancel(Reach reach = Reach::Whole) : reach_(reach) {}

  // Once; later calls do nothing.
  void cancel();
  // The requests are given up: those under way were stopped, later ones
  // are not sent.
  bool cancelled() const;

  // `stop` runs once when cancel() comes, on the cancelling thread and
  // outside every lock, until `forget` is called with the answer. None when
  // the call was cancelled already: the request must not be sent.
  // `changes`: the request may change something on the server. Under
  // Reads such a request is never stopped and holds the call; it is sent
  // even after a cancel that nothing has acted on yet (it came between two
  // requests), which then waits for release().
  std::optional<std::uint64_t> watch(std::function<void()> stop, bool changes = false);
  void forget(std::uint64_t id);

  // Under Reads: a step that must not be cut short begins (the cycle
  // writes into the client's folder); a cancel from now on, or one that
  // nothing has acted on yet, waits for release().
  void hold();
  // The step is over: a cancel that waited takes effect now.
  void release();

  // The scope's token on the calling thread, or none.
  static CallCancel* current();

 private:
  // Under the lock: whether a cancel takes effect now.
  bool held_back() const { return reach_ == Reach::Reads && held_; }
  // Under the lock: a cancel that nothing acted on yet waits again.
  void hold_locked();
  std::vector<std::function<void()>> take_stops_locked();

  const Reach reach_;
  mutable std::mutex mutex_;
  bool wanted_ = false;     // cancel() came
  bool cancelled_ = false;  // in effect: requests stop and are refused
  bool acted_ = false;      // a request was stopped or refused for it
  bool held_ = false;
  std::uint64_t next_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> stops_;
};

// Ties the requests this thread sends to `cancel` while it lives.
class CancelScope {
 public:
  explicit CancelScope(std::shared_ptr<CallCancel> cancel);
  // For a thread that works for a caller in a scope and ends before that
  // scope does (the caller's CallCancel::current()); none: no scope.
  explicit CancelScope(CallCancel* borrowed);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  std::shared_ptr<CallCancel> cancel_;
  CallCancel* outer_;
};

}  // namespace orvel::api
