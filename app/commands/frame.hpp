#pragma once
// The frame every page command shares: a table row names the command, reads
// its arguments in order, and forms its body; the body runs on the blocking
// pool and its result is the call's one answer.
//
// To add a command: write its body as a function of the Service and the
// argument values that returns a Result, and add a row to the table
// (table.cpp) with command(name, course, body, readers...), the readers in
// the order the arguments are read (args.hpp has one per JSON type; a new
// type is an Arg<T> whose reader gives the JSON reader's text on a mismatch).
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/commands/answer.hpp"
#include "app/commands/args.hpp"
#include "app/commands/blocking_pool.hpp"
#include "core/api/api_error.hpp"
#include "core/api/transport.hpp"
#include "service/service.hpp"
#include "service/sign_in.hpp"
#include "service/ui_error.hpp"

namespace orvel::commands {

// How a body reaches its work.
enum class Course {
  SignedIn,     // the service's client; "unauthorized" while signed out
  FreshClient,  // a new client without a token; never signs anybody out
  WorkLine,     // a request to the work line, answered when the line has run it
  Local,        // local work only, no account needed
  Logout,       // logout's own course
};

using Body = std::function<Result(service::Service&)>;

struct Command {
  std::string_view name;
  Course course = Course::SignedIn;
  std::vector<std::string_view> keys;  // in reading order
  // Reads the arguments in order; the first refusal ends it and no body is
  // formed. The body owns the values read.
  std::function<std::expected<Body, std::string>(const Payload&)> prepare;
};

namespace detail {

template <class F, class... A, std::size_t... I>
std::expected<Body, std::string> prepare(std::string_view name, const F& body,
                                         const std::tuple<A...>& readers, const Payload& payload,
                                         std::index_sequence<I...>) {
  std::tuple<std::optional<typename A::Type>...> values;
  std::string refused;
  auto read_one = [&](auto& slot, const auto& reader) {
    auto v = read_arg(payload, reader, name);
    if (!v) {
      refused = std::move(v.error());
      return false;
    }
    slot.emplace(std::move(*v));
    return true;
  };
  // && stops at the first refusal: later arguments are not read.
  bool ok = (true && ... && read_one(std::get<I>(values), std::get<I>(readers)));
  (void)read_one;
  if (!ok) return std::unexpected(std::move(refused));
  return Body([body, values = std::move(values)](service::Service& service) mutable {
    return body(service, std::move(*std::get<I>(values))...);
  });
}

}  // namespace detail

// A table row: `body(service, values...)` with the values that `readers`
// read, in that order.
template <class F, class... A>
Command command(std::string_view name, Course course, F body, Arg<A>... readers) {
  Command c;
  c.name = name;
  c.course = course;
  c.keys = {readers.key...};
  c.prepare = [name, body = std::move(body),
               readers = std::make_tuple(std::move(readers)...)](const Payload& payload) {
    return detail::prepare(name, body, readers, payload, std::index_sequence_for<A...>{});
  };
  return c;
}

// Runs the body on the pool and hands its result to `then`, on the pool's
// thread. An exception that escapes the body becomes "local" with the task's
// number and its message; a job the pool refuses or drops because it stops
// answers "stopped".
void run_blocking(BlockingPool& pool, std::function<Result()> body,
                  std::function<void(Result)> then);

// The signed-in call: `call(client)` with the service's client; while signed
// out "unauthorized" without a request; a failure goes through check_401.
template <class F>
Result signed_in(service::Service& service, F&& call) {
  auto client = service::api_client_of(service);
  if (!client) return std::unexpected(std::move(client.error()));
  std::expected<json::Value, api::ApiError> r = call(**client);
  if (!r) return std::unexpected(service::check_401(service, *client, r.error()));
  return std::move(*r);
}

// The fresh-client call: `call(client)` with a new client without a token;
// a failure is mapped as it is, never signing anybody out.
template <class F>
Result fresh_client(service::Service& service, F&& call) {
  api::ApiClient client = service::make_api_client(service, std::nullopt);
  std::expected<json::Value, api::ApiError> r = call(client);
  if (!r) return std::unexpected(service::api_error_to_ui(r.error()));
  return std::move(*r);
}

// A call that only acts answers null.
template <class T>
std::expected<json::Value, api::ApiError> as_null(const std::expected<T, api::ApiError>& r) {
  if (!r) return std::unexpected(r.error());
  return json::Value();
}

}  // namespace orvel::commands
