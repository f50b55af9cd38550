#pragma once
// How a page call gives up its requests once nobody wants their answer (the
// page dropped the load that asked). While a thread runs inside a
// CancelScope, each request it sends is tied to the scope's CallCancel:
// once that is cancelled, the request under way stops at once and later
// ones are not sent, each failing as a network failure. Requests sent
// outside any scope (the work line's) are never given up.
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
  // Once; later calls do nothing.
  void cancel();
  bool cancelled() const;

  // `stop` runs once when cancel() comes, on the cancelling thread and
  // outside every lock, until `forget` is called with the answer. None when
  // the call was cancelled already: the request must not be sent.
  std::optional<std::uint64_t> watch(std::function<void()> stop);
  void forget(std::uint64_t id);

  // The scope's token on the calling thread, or none.
  static CallCancel* current();

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::uint64_t next_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> stops_;
};

// Ties the requests this thread sends to `cancel` while it lives.
class CancelScope {
 public:
  explicit CancelScope(std::shared_ptr<CallCancel> cancel);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  std::shared_ptr<CallCancel> cancel_;
  CallCancel* outer_;
};

}  // namespace orvel::api
