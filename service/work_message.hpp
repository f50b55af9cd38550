#pragma once
// What the work line receives, and where a request's answer goes: a request
// whose reply sender goes away unanswered (the line dropped it, or ended
// first) is answered "stopped", never left waiting.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/client/channel.hpp"
#include "core/client/market_pick.hpp"
#include "core/json/value.hpp"
#include "service/answer_once.hpp"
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
// Where a request's answer goes. Nobody waits for it on a thread: it is
// called once, on the line's thread when the line has run the request, or
// on whichever thread drops the request unanswered.
using LineReply = std::function<void(LineAnswer)>;

inline UiError stopped_error() { return {"stopped", ""}; }

// A request's reply: its answer goes on once. Going away without one
// answers "stopped", so no requester is left waiting on a line that dropped
// its request or ended first. A page call's own guard is one (the line then
// adds none of its own); ReplySender makes one of a plain function.
using LineReplyTo = AnswerTo<LineAnswer>;
inline LineAnswer stopped_answer() { return std::unexpected(stopped_error()); }
class ReplySender final : public AnswerOnce<LineAnswer, stopped_answer>, public LineReplyTo {
 public:
  using AnswerOnce<LineAnswer, stopped_answer>::AnswerOnce;
  void give(LineAnswer answer) override {
    AnswerOnce<LineAnswer, stopped_answer>::give(std::move(answer));
  }
};

struct WorkMessage {
  enum class Kind { Changed, RunNow, Ask, Stop };
  Kind kind = Kind::RunNow;
  // Ask only. The reply sender is shared by the copies of one message; the
  // last copy to go answers "stopped" when nobody answered, so a copy is
  // dropped outside every lock a reply might want.
  std::optional<WorkCommand> command = std::nullopt;
  std::shared_ptr<LineReplyTo> reply = nullptr;
};

}  // namespace orvel::service
