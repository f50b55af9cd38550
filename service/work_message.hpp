#pragma once
// What the work line receives, and where a request's answer goes: a request
// whose reply sender goes away unanswered (the line dropped it, or ended
// first) is answered "stopped", never left waiting.
#include <expected>
#include <functional>
#include <memory>
#include <utility>

#include "core/engine/line_context.hpp"
#include "core/json/value.hpp"
#include "service/answer_once.hpp"
#include "service/ui_error.hpp"

namespace orvel::service {

class Service;

// What a body that runs on the work line is handed: the service, and the
// line's way of asking whether the game client runs.
struct LineCall {
  Service& service;
  const engine::ClientProbe& probe;
};

// A request's answer: the page command's JSON value, or its error.
using LineAnswer = std::expected<json::Value, UiError>;
// A request that must not run beside a sync: a body with its values bound
// in, run once on the line's thread between its cycles.
using LineRequest = std::function<LineAnswer(const LineCall&)>;

// `body(line, values...)` as the line's request. The values go to the body
// as they are: the line runs a request once, so they are moved into it.
template <class F, class... V>
LineRequest line_request(F body, V... values) {
  return [body = std::move(body),
          ... values = std::move(values)](const LineCall& line) mutable -> LineAnswer {
    return body(line, std::move(values)...);
  };
}

// Whether a request body may wait on the server: true unless its type says
// `static constexpr bool asks_server = false`, as the undo's does.
template <class F>
constexpr bool asks_server() {
  if constexpr (requires { F::asks_server; })
    return F::asks_server;
  else
    return true;
}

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
  LineRequest request = nullptr;
  std::shared_ptr<LineReplyTo> reply = nullptr;
  // Ask only: false for a request that never waits on the server, for
  // which a cycle under way gives up its own waits there (WorkQueue).
  bool asks_server = true;
};

}  // namespace orvel::service
