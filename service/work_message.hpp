#pragma once
// What the work line receives, and the reply channel of a request: a
// request whose reply sender goes away unanswered (the line dropped it, or
// ended first) is answered "stopped", never left waiting.
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/client/channel.hpp"
#include "core/client/market_pick.hpp"
#include "core/json/value.hpp"
#include "service/ui_error.hpp"

namespace orvel::service {

// The requests that must not run beside a sync.
struct UseProfile {
  std::int64_t id = 0;
};
struct NewProfile {
  std::string name;
};
struct Choose {
  client::Channel channel = client::Channel::Live;
  bool take_cloud = false;
};
struct GoBack {
  client::Channel channel = client::Channel::Live;
  std::int64_t version = 0;
};
struct Undo {
  client::Channel channel = client::Channel::Live;
};
struct MarketApply {
  std::int64_t id = 0;
  client::Channel channel = client::Channel::Live;
  client::ApplyOptions how;
};
using WorkCommand = std::variant<UseProfile, NewProfile, Choose, GoBack, Undo, MarketApply>;

// A request's answer: the page command's JSON value, or its error.
using LineAnswer = std::expected<json::Value, UiError>;

inline UiError stopped_error() { return {"stopped", ""}; }

namespace detail {
struct ReplySlot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<LineAnswer> answer;
  bool closed = false;
};
}  // namespace detail

// The line's end of a reply channel. Going away without an answer closes
// the channel, which the requester reads as "stopped".
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() { close(); }

  void send(LineAnswer answer) {
    std::lock_guard lock(slot_->mutex);
    if (slot_->closed) return;
    slot_->answer = std::move(answer);
    slot_->closed = true;
    slot_->ready.notify_all();
  }

 private:
  void close() {
    std::lock_guard lock(slot_->mutex);
    slot_->closed = true;
    slot_->ready.notify_all();
  }
  std::shared_ptr<detail::ReplySlot> slot_;
};

// The requester's end: waits with no time limit for the answer or the close.
class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
  LineAnswer wait() {
    std::unique_lock lock(slot_->mutex);
    slot_->ready.wait(lock, [&] { return slot_->closed; });
    if (slot_->answer) return std::move(*slot_->answer);
    return std::unexpected(stopped_error());
  }

 private:
  std::shared_ptr<detail::ReplySlot> slot_;
};

struct ReplyChannel {
  std::shared_ptr<ReplySender> sender;
  ReplyReceiver receiver;
};
inline ReplyChannel reply_channel() {
  auto slot = std::make_shared<detail::ReplySlot>();
  return {std::make_shared<ReplySender>(slot), ReplyReceiver(slot)};
}

struct WorkMessage {
  enum class Kind { Changed, RunNow, Ask, Stop };
  Kind kind = Kind::RunNow;
  // Ask only. The reply sender is shared by the copies of one message; the
  // last copy to go closes it when nobody answered.
  std::optional<WorkCommand> command = std::nullopt;
  std::shared_ptr<ReplySender> reply = nullptr;
};

}  // namespace orvel::service
