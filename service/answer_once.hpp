#pragma once
// A reply given exactly once, whatever happens to what it answers: a page
// call or a work-line request.
#include <functional>
#include <mutex>
#include <utility>

namespace orvel::service {

// Where an answer is handed, once. What stands behind it answers "stopped"
// itself when it goes away unanswered, so whoever holds it last, a line that
// drops a request say, need do nothing more.
template <class T>
class AnswerTo {
 public:
  virtual ~AnswerTo() = default;
  virtual void give(T answer) = 0;
};

// The first answer goes on and later ones are dropped; one dropped without
// an answer (its holder gone: a pool or a line that stopped first) answers
// `stopped()`, so nobody is left waiting. The reply runs outside the lock,
// on the answering thread; one that throws has still been answered.
template <class T, T (*stopped)()>
class AnswerOnce {
 public:
  explicit AnswerOnce(std::function<void(T)> reply) : reply_(std::move(reply)) {}
  AnswerOnce(const AnswerOnce&) = delete;
  AnswerOnce& operator=(const AnswerOnce&) = delete;
  ~AnswerOnce() {
    if (reply_) give(stopped());
  }

  void give(T answer) {
    std::function<void(T)> reply;
    {
      std::lock_guard lock(mutex_);
      reply = std::exchange(reply_, nullptr);
    }
    if (!reply) return;
    try {
      reply(std::move(answer));
    } catch (...) {
      // The answering side failed; the answer was given either way.
    }
  }

 private:
  std::mutex mutex_;
  std::function<void(T)> reply_;
};

}  // namespace orvel::service
