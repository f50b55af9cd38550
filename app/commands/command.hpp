#pragma once
// The frame every page command shares, the shell's own as much as the
// account and backup families': a row names the command and the course of
// its body, and in one step reads its arguments in order and runs the body
// with them, which answers the call's one guard. The one table
// holds every row and matches a name among them; a Runner runs each call the
// dispatcher matched, and run_here is how one call runs.
//
// Header-only: the shell builds its rows and the table with it without
// linking the page commands, whose runner it is handed.
//
// To add a command: write its body as its course wants it (frame.hpp lists
// the families' courses; the shell's takes the argument values alone) and
// add one row: command(name, course::<course>, body, readers...), the
// readers in the order the arguments are read. A new JSON type is an Arg<T>
// whose reader gives the JSON reader's text on a mismatch.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/commands/answer.hpp"
#include "core/json/access.hpp"
#include "core/json/parse.hpp"
#include "core/json/value.hpp"

namespace orvel::service {
class Service;
}

namespace orvel::commands {

// The refusals of the dispatch layer, each sent as a plain JSON string.

inline std::string not_found_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not found");
  return text;
}

// invalid args `<key>` for command `<command>`: <reason>
inline std::string arg_refusal(std::string_view key, std::string_view command,
                               std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

// The state a command reads under `key` ("state", "links") is not there.
inline std::string state_refusal(std::string_view key, std::string_view command) {
  std::string text = "state not managed for field `";
  text.append(key).append("` on command `").append(command).append("`");
  return text;
}

// The call's arguments as the page sent them. A value that is not an object
// has no keys; `bytes` marks a payload that was not JSON at all.
struct Payload {
  json::Value value = json::Value::object();
  bool bytes = false;
};

// A payload carried as text: JSON, else raw bytes.
inline Payload payload_of(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return Payload{json::Value(), true};
  return Payload{std::move(*value), false};
}

// One argument: its key, the reader of its JSON type and whether it may be
// left out. An optional argument's type is a std::optional whose reader
// takes null as none; an absent key is none too. A reader may take the value
// over: each key is read once, from the call's own payload.
template <class T>
struct Arg {
  using Type = T;
  std::string_view key;
  std::function<json::Read<T>(json::Value&)> read;
  bool optional = false;
};

template <class T>
std::expected<T, std::string> read_arg(Payload& payload, const Arg<T>& arg,
                                       std::string_view command) {
  if (payload.bytes) {
    std::string reason = "command ";
    reason.append(command).append(" expected a value for key ").append(arg.key);
    reason.append(" but the IPC call used a bytes payload");
    return std::unexpected(arg_refusal(arg.key, command, reason));
  }
  json::Value* found = nullptr;
  if (payload.value.is_object()) {
    auto it = payload.value.find(arg.key);
    if (it != payload.value.end()) found = &*it;
  }
  if (!found) {
    if (arg.optional) return T{};
    std::string reason = "command ";
    reason.append(command).append(" missing required key ").append(arg.key);
    return std::unexpected(arg_refusal(arg.key, command, reason));
  }
  auto value = arg.read(*found);
  if (!value) return std::unexpected(arg_refusal(arg.key, command, value.error().message));
  return std::move(*value);
}

// The readers of the plain JSON types; the families add their own records.
namespace arg {

namespace detail {
inline json::Read<std::string> take_string(json::Value& v) {
  if (!v.is_string()) return std::unexpected(json::type_error(v, "a string"));
  return std::move(v.get_ref<std::string&>());
}
}  // namespace detail

inline Arg<std::string> string(std::string_view key) { return {key, detail::take_string, false}; }

inline Arg<std::optional<std::string>> opt_string(std::string_view key) {
  auto read = [](json::Value& v) -> json::Read<std::optional<std::string>> {
    if (v.is_null()) return std::nullopt;
    auto s = detail::take_string(v);
    if (!s) return std::unexpected(std::move(s.error()));
    return std::optional<std::string>(std::move(*s));
  };
  return {key, read, true};
}

inline Arg<bool> boolean(std::string_view key) { return {key, json::read_bool, false}; }

inline Arg<std::optional<bool>> opt_boolean(std::string_view key) {
  auto read = [](json::Value& v) -> json::Read<std::optional<bool>> {
    if (v.is_null()) return std::nullopt;
    auto b = json::read_bool(v);
    if (!b) return std::unexpected(std::move(b.error()));
    return std::optional<bool>(*b);
  };
  return {key, read, true};
}

// A JSON integer within the signed 64-bit range; a string or a fraction is
// refused, so an id that goes into a path is always a number.
inline Arg<std::int64_t> integer(std::string_view key) { return {key, json::read_i64, false}; }

inline Arg<std::optional<std::int64_t>> opt_integer(std::string_view key) {
  return {key, json::read_opt_i64, true};
}

inline Arg<std::vector<std::string>> strings(std::string_view key) {
  return {key, json::read_strings, false};
}

// An object of string values, its members in order.
inline Arg<std::vector<std::pair<std::string, std::string>>> string_map(std::string_view key) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  auto read = [](json::Value& v) -> json::Read<Pairs> {
    if (!v.is_object()) return std::unexpected(json::type_error(v, "a map"));
    Pairs out;
    for (auto it = v.begin(); it != v.end(); ++it) {
      auto s = detail::take_string(it.value());
      if (!s) return std::unexpected(std::move(s.error()));
      out.emplace_back(it.key(), std::move(*s));
    }
    return out;
  };
  return {key, read, false};
}

// Any JSON value, null included; only a missing key is refused.
inline Arg<json::Value> any(std::string_view key) {
  return {key, [](json::Value& v) -> json::Read<json::Value> { return std::move(v); }, false};
}

}  // namespace arg

// How a body runs. The row names its course with one of the tags below, and
// the course decides how the body is called and what it is handed: a body
// that does not fit its course does not compile. The shell's course is
// here; the families' courses, which need the service and its client, are
// frame.hpp's.
enum class Course {
  Shell,        // the application's own: body(values...), its state bound in
  SignedIn,     // the service's client; "unauthorized" while signed out
  FreshClient,  // a new client without a token; never signs anybody out
  WorkLine,     // a request to the work line, answered when the line has run it
  Local,        // local work only, no account needed
  Logout,       // logout's own course
};

namespace course {
template <Course C>
struct Tag {
  static constexpr Course value = C;
};
inline constexpr Tag<Course::Shell> shell{};
inline constexpr Tag<Course::SignedIn> signed_in{};
inline constexpr Tag<Course::FreshClient> fresh_client{};
inline constexpr Tag<Course::WorkLine> work_line{};
inline constexpr Tag<Course::Local> local{};
inline constexpr Tag<Course::Logout> logout{};
}  // namespace course

// Where a call runs. A call that may wait on a server (the courses that talk
// to the sync server, a local body with a signed-in step, the update
// server) runs on threads of its own, so a call that needs none, the
// shell's own, a local body or a request handed to the work line, never
// waits behind those.
enum class Lane {
  Local,
  Server,
};

constexpr Lane lane_of(Course course) {
  switch (course) {
    case Course::SignedIn:
    case Course::FreshClient:
    case Course::Logout:
      return Lane::Server;
    case Course::Shell:
    case Course::WorkLine:
    case Course::Local:
      break;
  }
  return Lane::Local;
}

// A call's one answer: the first answer goes on and later ones are dropped,
// and a call dropped without one (its job thrown away while a pool stops,
// its request dropped by a line that ended) answers "stopped". Shared by
// whoever may still answer it: the thread that runs the body, the work line
// that runs its request.
using Call = std::shared_ptr<AnswerOnce>;

struct Command {
  std::string_view name;
  Course course = Course::Shell;
  Lane lane = Lane::Local;
  std::vector<std::string_view> keys;  // in reading order
  // Reads the arguments in order, taking them out of the payload, and runs
  // the body with them by its course, which answers `call`. The first
  // refusal answers instead and no body runs. The families' courses refuse
  // first when there is no service, and hold their own reference of it.
  std::function<void(Payload& args, const std::shared_ptr<service::Service>& service,
                     const Call& call)>
      run;
};

namespace detail {

// The values of `readers`, read in order; && stops at the first refusal,
// so later arguments are not read.
template <class... A, std::size_t... I>
std::expected<std::tuple<A...>, std::string> read_all(std::string_view name,
                                                      const std::tuple<Arg<A>...>& readers,
                                                      Payload& payload, std::index_sequence<I...>) {
  std::tuple<std::optional<A>...> values;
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
  bool ok = (true && ... && read_one(std::get<I>(values), std::get<I>(readers)));
  (void)read_one;
  if (!ok) return std::unexpected(std::move(refused));
  return std::tuple<A...>(std::move(*std::get<I>(values))...);
}

// A row whose course is `run(service, call, values...)`, which answers
// `call`. With `needs_service` the call is refused before any argument is
// read while there is none.
template <class Run, class... A>
Command row(std::string_view name, Course course, bool needs_service, Run run, Arg<A>... readers) {
  Command c;
  c.name = name;
  c.course = course;
  c.lane = lane_of(course);
  c.keys = {readers.key...};
  c.run =
      [name, needs_service, run = std::move(run), readers = std::make_tuple(std::move(readers)...)](
          Payload& payload, const std::shared_ptr<service::Service>& service, const Call& call) {
        if (needs_service && !service)
          return call->give(Answer::refusal(state_refusal("state", name)));
        auto values = read_all(name, readers, payload, std::index_sequence_for<A...>{});
        if (!values) return call->give(Answer::refusal(std::move(values.error())));
        std::apply(run, std::tuple_cat(std::tie(service, call), std::move(*values)));
      };
  return c;
}

}  // namespace detail

// A row of the shell's course: `body(values...)`, its state bound in.
template <class F, class... A>
Command command(std::string_view name, course::Tag<Course::Shell>, F body, Arg<A>... readers) {
  static_assert(std::is_invocable_r_v<Result, const F&, A&&...>,
                "a Shell body is body(values...) -> Result");
  return detail::row(
      name, Course::Shell, false,
      [body = std::move(body)](const std::shared_ptr<service::Service>&, const Call& call,
                               A&&... values) { call->give(body(std::move(values)...)); },
      std::move(readers)...);
}

// A row whose body waits on a server although its course does not say so.
inline Command waits_on_a_server(Command row) {
  row.lane = Lane::Server;
  return row;
}

// Numbers the calls, for the text of one that fails.
inline std::uint64_t next_task() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Runs a call in the caller's thread: arguments read, body run, one answer
// (from another thread later when the body's request waits for the work
// line). The one place where an exception that escapes a body is caught: it
// answers "local" with the task's number and its message.
inline void run_here(const Command& row, Payload args, const Call& call,
                     const std::shared_ptr<service::Service>& service = nullptr) {
  const std::uint64_t task = next_task();
  auto failed = [task](std::string_view what) {
    std::string text = "task " + std::to_string(task) + " failed";
    if (!what.empty()) text.append(": ").append(what);
    return Answer::failure({"local", std::move(text)});
  };
  try {
    row.run(args, service, call);
  } catch (const std::exception& e) {
    call->give(failed(e.what()));
  } catch (...) {
    call->give(failed(""));
  }
}

// The same for a caller that has only the reply; the call's guard is made
// here.
inline void run_here(const Command& row, Payload args, Reply reply,
                     const std::shared_ptr<service::Service>& service = nullptr) {
  run_here(row, std::move(args), std::make_shared<AnswerOnce>(std::move(reply)), service);
}

// Gives up a call's requests: the page no longer wants its answer. Empty
// when there is nothing to give up.
using Drop = std::function<void()>;

// Where the dispatcher hands each call it matched: the call runs away from
// the calling thread, which never waits for its body, and `reply` is called
// exactly once, on any thread. The rows outlive every call.
class Runner {
 public:
  virtual ~Runner() = default;
  virtual Drop start(const Command& row, Payload args, Reply reply) = 0;
};

// The one table of the commands, built once from every row. A name is then
// matched by its length first and compared whole, byte for byte, only with
// the names of that length: no allocation, nothing trimmed.
class Table {
 public:
  // Two rows of one name are a fault of the program, which stops here, as
  // it starts, rather than answer only one of them.
  explicit Table(std::vector<Command> rows) {
    for (auto& row : rows) {
      if (find(row.name)) {
        std::fprintf(stderr, "o comando %.*s está duas vezes na tabela\n",
                     static_cast<int>(row.name.size()), row.name.data());
        std::abort();
      }
      const std::size_t n = row.name.size();
      if (by_length_.size() <= n) by_length_.resize(n + 1);
      rows_.push_back(std::move(row));
      by_length_[n].push_back(&rows_.back());
    }
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const Command* find(std::string_view name) const {
    if (name.size() >= by_length_.size()) return nullptr;
    for (const Command* c : by_length_[name.size()])
      if (c->name == name) return c;
    return nullptr;
  }

  // In the order they were given.
  const std::deque<Command>& rows() const { return rows_; }

 private:
  std::deque<Command> rows_;  // stable addresses for by_length_
  std::vector<std::vector<const Command*>> by_length_;
};

}  // namespace orvel::commands
