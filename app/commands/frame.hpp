#pragma once
// The courses of the families' bodies: the blocking pool they run on, the
// signed-in call and the fresh-client call. The rows themselves are the
// frame's (command.hpp).
#include <expected>
#include <functional>
#include <optional>

#include "app/commands/args.hpp"
#include "app/commands/blocking_pool.hpp"
#include "app/commands/command.hpp"
#include "core/api/api_error.hpp"
#include "core/api/transport.hpp"
#include "service/service.hpp"
#include "service/sign_in.hpp"
#include "service/ui_error.hpp"

namespace orvel::commands {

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
