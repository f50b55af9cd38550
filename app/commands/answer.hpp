#pragma once
// How a call answers the page: a JSON value written compactly that resolves
// the call, or a rejection carrying either a UiError as {"code","detail"} or
// a plain JSON string (an argument the shell refused before any body ran).
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/value.hpp"
#include "service/ui_error.hpp"

namespace orvel::commands {

// What a body gives: its answer value, or the command's error.
using Result = std::expected<json::Value, service::UiError>;

struct Answer {
  bool ok = false;   // resolve the page's call (else reject it)
  std::string json;  // the JSON text it resolves or rejects with
};

// The shell's means of answering one call. It may be called on any thread.
using AnswerFn = std::function<void(Answer)>;

// The answer of a result: a value written compactly, a UiError as its
// object; a value the writer refuses becomes that refusal as a string.
Answer answer_of(const Result& result);
// A rejection with a plain JSON string.
Answer refusal(std::string_view text);

// Hands exactly one answer to the shell, whatever happens to the call: the
// first answer wins, later ones are dropped, and a call dropped without an
// answer (its job thrown away while the pool stops) answers "stopped".
class AnswerOnce {
 public:
  explicit AnswerOnce(AnswerFn answer) : answer_(std::move(answer)) {}
  ~AnswerOnce();
  AnswerOnce(const AnswerOnce&) = delete;
  AnswerOnce& operator=(const AnswerOnce&) = delete;

  void give(Answer answer);
  void give(const Result& result) { give(answer_of(result)); }

 private:
  std::mutex mutex_;
  AnswerFn answer_;
};

}  // namespace orvel::commands
