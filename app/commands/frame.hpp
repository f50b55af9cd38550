#pragma once
// The courses of the families' bodies. What a body is handed, and how its
// failures are answered, is decided here and nowhere else: no body looks up
// the service's client or makes one of its own.
//
//   course::signed_in     body(const SignedInCall&, values...) -> ApiResult
//       run only while signed in, with the service's client; signed out it
//       answers "unauthorized" (empty detail) without running the body. A
//       server failure goes through check_401: a 401 "unauthorized" signs out.
//   course::fresh_client  body(FreshClientCall&, values...) -> ApiResult
//       a new client without a token; a server failure is mapped as it is,
//       never signing anybody out.
//   course::work_line     body(const service::LineCall&, values...) -> service::LineAnswer
//       run on the work line, between its cycles: the call's thread posts
//       it with the values read and is free at once; the line answers the
//       call with what the body gives, and no thread waits for it.
//   course::local         body(const LocalCall&, values...) -> Result
//   course::logout        body(LogoutCall&, values...) -> Result
//
// A body of the server's courses may also refuse on its own (a UiError,
// answered as it is). The rows themselves and the shell's course are
// command.hpp's.
#include <expected>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/commands/args.hpp"
#include "app/commands/command.hpp"
#include "core/api/api_error.hpp"
#include "core/api/transport.hpp"
#include "service/service.hpp"
#include "service/sign_in.hpp"
#include "service/ui_error.hpp"
#include "service/work_line.hpp"

namespace orvel::commands {

// A failure of a body that talks to the server: its own refusal, or the
// server's failure, which the course maps.
using ApiFailure = std::variant<service::UiError, api::ApiError>;
template <class T>
using ApiExpected = std::expected<T, ApiFailure>;
using ApiResult = ApiExpected<json::Value>;

struct SignedInCall {
  service::Service& service;
  const api::ApiClient& client;  // the service's, used outside its lock
};

struct FreshClientCall {
  service::Service& service;
  api::ApiClient& client;  // carries no token; a sign-in may take it over
};

namespace detail {

template <class>
struct ApiValue;
template <class T>
struct ApiValue<ApiExpected<T>> {
  using type = T;
};

// Whether the server answered the body's requests: it gave what was asked,
// or refused it in a reply of its own (a body's own refusal tells nothing).
template <class T>
bool server_answered(const ApiExpected<T>& r) {
  if (r) return true;
  const auto* api = std::get_if<api::ApiError>(&r.error());
  return api && api->kind != api::ApiError::Kind::Network;
}

// The signed-in course around `body(call, values...)`, which gives an
// ApiExpected<T>.
template <class Body, class... V>
auto signed_in_course(service::Service& service, Body&& body, V&&... values) -> std::expected<
    typename ApiValue<std::invoke_result_t<Body&, const SignedInCall&, V&&...>>::type,
    service::UiError> {
  auto client = service::api_client_of(service);
  if (!client) return std::unexpected(std::move(client.error()));
  auto r = body(SignedInCall{service, **client}, std::forward<V>(values)...);
  if (server_answered(r)) service.server_answered();
  if (r) return std::move(*r);
  if (auto* own = std::get_if<service::UiError>(&r.error()))
    return std::unexpected(std::move(*own));
  return std::unexpected(service::check_401(service, *client, std::get<api::ApiError>(r.error())));
}

}  // namespace detail

struct LocalCall {
  service::Service& service;
  // A signed-in step of a local body, run as the signed-in course runs a
  // body: "unauthorized" while signed out, a server failure through the 401
  // rule. `step(const SignedInCall&)` gives an ApiExpected<T>.
  template <class Step>
  auto signed_in_step(Step&& step) const {
    return detail::signed_in_course(service, std::forward<Step>(step));
  }
};

struct LogoutCall {
  service::Service& service;
  // While signed in, a client of its own with the held token, so the shared
  // one is never left without its token while another body still uses it.
  std::optional<api::ApiClient> client;
};

// A signed-in body with a refusal that comes before the sign-in test:
// `check(service, values...)` gives the refusal, or none to go on.
template <class Check, class F>
struct RefuseFirst {
  Check check;
  F body;
};
template <class Check, class F>
RefuseFirst<Check, F> refuse_first(Check check, F body) {
  return {std::move(check), std::move(body)};
}

// A call that only acts answers null.
template <class T>
std::expected<json::Value, api::ApiError> as_null(const std::expected<T, api::ApiError>& r) {
  if (!r) return std::unexpected(r.error());
  return json::Value();
}

namespace detail {
using ServiceRef = std::shared_ptr<service::Service>;
struct NoRefusal {};
}  // namespace detail

template <class Check, class F, class... A>
Command command(std::string_view name, course::Tag<Course::SignedIn>, RefuseFirst<Check, F> guarded,
                Arg<A>... readers) {
  static_assert(std::is_invocable_r_v<ApiResult, const F&, const SignedInCall&, A&&...>,
                "a SignedIn body is body(const SignedInCall&, values...) -> ApiResult");
  return detail::row(
      name, Course::SignedIn, true,
      [guarded = std::move(guarded)](const detail::ServiceRef& service, const Call& call,
                                     A&&... values) {
        if constexpr (!std::is_same_v<Check, detail::NoRefusal>) {
          static_assert(std::is_invocable_r_v<std::optional<service::UiError>, const Check&,
                                              service::Service&, const A&...>,
                        "a refusal first is check(service, values...) -> optional<UiError>");
          if (auto refused = guarded.check(*service, values...))
            return call->give(Result(std::unexpected(std::move(*refused))));
        }
        call->give(detail::signed_in_course(*service, guarded.body, std::move(values)...));
      },
      std::move(readers)...);
}

template <class F, class... A>
Command command(std::string_view name, course::Tag<Course::SignedIn> tag, F body,
                Arg<A>... readers) {
  return command(name, tag, RefuseFirst<detail::NoRefusal, F>{{}, std::move(body)},
                 std::move(readers)...);
}

template <class F, class... A>
Command command(std::string_view name, course::Tag<Course::FreshClient>, F body,
                Arg<A>... readers) {
  static_assert(std::is_invocable_r_v<ApiResult, const F&, FreshClientCall&, A&&...>,
                "a FreshClient body is body(FreshClientCall&, values...) -> ApiResult");
  return detail::row(
      name, Course::FreshClient, true,
      [body = std::move(body)](const detail::ServiceRef& service, const Call& call, A&&... values) {
        api::ApiClient client = service::make_api_client(*service, std::nullopt);
        FreshClientCall fresh{*service, client};
        ApiResult r = body(fresh, std::move(values)...);
        if (r) return call->give(Result(std::move(*r)));
        if (auto* own = std::get_if<service::UiError>(&r.error()))
          return call->give(Result(std::unexpected(std::move(*own))));
        call->give(
            Result(std::unexpected(service::api_error_to_ui(std::get<api::ApiError>(r.error())))));
      },
      std::move(readers)...);
}

template <class F, class... A>
Command command(std::string_view name, course::Tag<Course::WorkLine>, F body, Arg<A>... readers) {
  static_assert(
      std::is_invocable_r_v<service::LineAnswer, const F&, const service::LineCall&, A&&...>,
      "a WorkLine body is body(const service::LineCall&, values...) -> service::LineAnswer");
  return detail::row(
      name, Course::WorkLine, true,
      [body = std::move(body)](const detail::ServiceRef& service, const Call& call, A&&... values) {
        // The request waits in the line's channel, not on this thread, which
        // is free again at once; the line runs the body and answers the call.
        service::send_request(*service, service::line_request(body, std::move(values)...), call,
                              service::asks_server<F>());
      },
      std::move(readers)...);
}

template <class F, class... A>
Command command(std::string_view name, course::Tag<Course::Local>, F body, Arg<A>... readers) {
  static_assert(std::is_invocable_r_v<Result, const F&, const LocalCall&, A&&...>,
                "a Local body is body(const LocalCall&, values...) -> Result");
  return detail::row(
      name, Course::Local, true,
      [body = std::move(body)](const detail::ServiceRef& service, const Call& call, A&&... values) {
        call->give(body(LocalCall{*service}, std::move(values)...));
      },
      std::move(readers)...);
}

template <class F, class... A>
Command command(std::string_view name, course::Tag<Course::Logout>, F body, Arg<A>... readers) {
  static_assert(std::is_invocable_r_v<Result, const F&, LogoutCall&, A&&...>,
                "a Logout body is body(LogoutCall&, values...) -> Result");
  return detail::row(
      name, Course::Logout, true,
      [body = std::move(body)](const detail::ServiceRef& service, const Call& call, A&&... values) {
        LogoutCall logout{*service, std::nullopt};
        if (auto shared = service::api_client_of(*service))
          logout.client = service::make_api_client(*service, (*shared)->token);
        call->give(body(logout, std::move(values)...));
      },
      std::move(readers)...);
}

}  // namespace orvel::commands
