/*
 * Encodes results and refusals as JSON text and delivers one through a callback that works only
 * once, with the destructor answering "stopped" if nobody did.
 */
#include "app/commands/answer.hpp"

#include <exception>

#include "core/json/write.hpp"

namespace orvel::commands {

Answer answer_of(const Result& result) {
  if (!result) return Answer{false, json::write(service::ui_error_to_value(result.error()))};
  try {
    return Answer{true, json::write(*result)};
  } catch (const std::exception& e) {
    return refusal(e.what());
  }
}

Answer refusal(std::string_view text) { return Answer{false, json::quote(text)}; }

void AnswerOnce::give(Answer answer) {
  AnswerFn fn;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock lets one of two racing callers win; the callback then runs unlocked,
    // so a nested give finds null instead of deadlocking.
    fn = std::exchange(answer_, nullptr);
  }
  if (!fn) return;
  try {
    fn(std::move(answer));
  } catch (...) {
    // The shell's answering failed; the call is over either way.
  }
}

AnswerOnce::~AnswerOnce() { give(answer_of(std::unexpected(service::UiError{"stopped", ""}))); }

}  // namespace orvel::commands
