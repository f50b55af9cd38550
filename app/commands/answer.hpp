#pragma once
// How a call answers the page: its result, a command's failure as
// {"code","detail"}, or a refusal of the dispatch layer as a plain JSON
// string. The value travels as it is to the bridge, which writes it once.
// Header-only, so the shell answers its own commands in the same form
// without linking the page commands.
#include <expected>
#include <functional>
#include <string>
#include <utility>

#include "core/json/value.hpp"
#include "service/answer_once.hpp"
#include "service/ui_error.hpp"

namespace orvel::commands {

// What a body gives: its answer value, or the command's error.
using Result = std::expected<json::Value, service::UiError>;

struct Answer {
  enum class Kind {
    Ok,       // the page's call resolves with `value`
    Failure,  // rejected with {"code","detail"}
    Refusal,  // rejected with a plain string: the call never reached a body
  };
  Kind kind = Kind::Ok;
  json::Value value;

  static Answer ok(json::Value v) { return {Kind::Ok, std::move(v)}; }
  static Answer failure(const service::UiError& error) {
    return {Kind::Failure, service::ui_error_to_value(error)};
  }
  static Answer refusal(std::string text) { return {Kind::Refusal, json::Value(std::move(text))}; }
  static Answer of(Result result) {
    if (!result) return failure(result.error());
    return ok(std::move(*result));
  }
  bool is_ok() const { return kind == Kind::Ok; }
};

// The means of answering one call; it may be called on any thread.
using Reply = std::function<void(Answer)>;

// Hands exactly one answer on, whatever happens to the call: the first
// answer wins, later ones are dropped, and a call dropped without an answer
// (its job thrown away while a pool stops) answers "stopped".
// It is also where a request for the work line is answered, so a call that
// waits for the line has this one guard and the line none of its own.
inline Answer stopped_answer() { return Answer::failure({"stopped", ""}); }
class AnswerOnce final : public service::AnswerOnce<Answer, stopped_answer>,
                         public service::AnswerTo<Result> {
 public:
  using service::AnswerOnce<Answer, stopped_answer>::AnswerOnce;
  using service::AnswerOnce<Answer, stopped_answer>::give;
  void give(Result result) override { give(Answer::of(std::move(result))); }
};

}  // namespace orvel::commands
