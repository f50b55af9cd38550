#pragma once
// A request's answer waited for on the test's own thread, which no page call
// does: the tests that drive the line by hand read its answers here.
#include <future>
#include <memory>
#include <utility>

#include "service/line_requests.hpp"
#include "service/work_line.hpp"

namespace orvel::service::testing {

// A reply sender and the future its answer arrives in.
struct AwaitedReply {
  std::shared_ptr<ReplySender> sender;
  std::future<LineAnswer> answer;
};

inline AwaitedReply awaited_reply() {
  auto promise = std::make_shared<std::promise<LineAnswer>>();
  AwaitedReply r{nullptr, promise->get_future()};
  r.sender = std::make_shared<ReplySender>(
      [promise](LineAnswer answer) { promise->set_value(std::move(answer)); });
  return r;
}

// `body(line, values...)` sent to the line as a page call sends it, its
// answer waited for here.
template <class F, class... V>
LineAnswer wait_for_answer(Service& service, F body, V... values) {
  auto promise = std::make_shared<std::promise<LineAnswer>>();
  auto answer = promise->get_future();
  send_request(
      service, line_request(std::move(body), std::move(values)...),
      [promise](LineAnswer a) { promise->set_value(std::move(a)); }, asks_server<F>());
  return answer.get();
}

}  // namespace orvel::service::testing
