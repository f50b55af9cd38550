#include "core/api/http_agent.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/api/call_cancel.hpp"
#include "core/text/text.hpp"

namespace orvel::api {
namespace {

using Clock = std::chrono::steady_clock;

constexpr gsize kChunk = 64 * 1024;
// The connect limit when the options give none: a connection attempt is
// never left without a bound.
constexpr std::chrono::milliseconds kDefaultConnect{300'000};

constexpr GUriFlags kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

template <class T>
struct Unref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;

struct UriUnref {
  void operator()(GUri* u) const { g_uri_unref(u); }
};
using UriRef = std::unique_ptr<GUri, UriUnref>;

// The time limits of one request. Every field past `start` belongs to the
// watchdog's lock.
struct Limit {
  Limit(const AgentOptions& options, bool blob, GCancellable* cancel)
      : options(options), blob(blob), cancel(cancel) {}

  const AgentOptions& options;
  const bool blob;
  GCancellable* const cancel;
  const Clock::time_point start = Clock::now();
  bool up = false;           // the request went out on a connection
  Clock::time_point window;  // blob: when the current low-speed window began
  std::uint64_t moved = 0;   // blob: bytes sent or received since then
  std::string reason;        // set when the watchdog stopped the request
  bool no_answer = false;    // and it had gone out on a connection by then

  enum class Kind { Connect, Total, Speed, None };

  std::chrono::milliseconds connect() const {
    return options.connect.count() > 0 ? options.connect : kDefaultConnect;
  }
  bool low_speed() const {
    return options.low_speed_bytes > 0 && options.low_speed_time.count() > 0;
  }
  // The limit in force now.
  Kind kind() const {
    bool total = options.total.count() > 0;
    if (!up && (blob || !total || connect() < options.total)) return Kind::Connect;
    if (!blob) return total ? Kind::Total : Kind::None;
    return low_speed() ? Kind::Speed : Kind::None;
  }
  Clock::time_point deadline() const {
    switch (kind()) {
      case Kind::Connect:
        return start + connect();
      case Kind::Total:
        return start + options.total;
      case Kind::Speed:
        return window + options.low_speed_time;
      case Kind::None:
        break;
    }
    return Clock::time_point::max();
  }
  std::string why() const {
    switch (kind()) {
      case Kind::Connect:
        return "sem conexão em " + std::to_string(connect().count()) + " ms";
      case Kind::Total:
        return "tempo esgotado: " + std::to_string(options.total.count()) + " ms";
      case Kind::Speed:
        return "menos de " + std::to_string(options.low_speed_bytes) +
               " bytes por segundo durante " + std::to_string(options.low_speed_time.count()) +
               " s";
      case Kind::None:
        break;
    }
    return {};
  }
  // A window closes early once it has moved what it needed: fewer bytes in
  // a whole window is what stops a transfer.
  void add(std::uint64_t n) {
    if (!blob || !up || !low_speed()) return;
    moved += n;
    if (moved >= static_cast<std::uint64_t>(options.low_speed_bytes) *
                     static_cast<std::uint64_t>(options.low_speed_time.count())) {
      window = Clock::now();
      moved = 0;
    }
  }
};

// One thread for the whole process cancels the requests whose limit ran
// out. It sleeps until the soonest deadline, and with nothing to watch until
// a request comes: an idle program never wakes it.
class Watchdog {
 public:
  static Watchdog& get() {
    // Never destroyed: a request on another thread may still end while the
    // process exits.
    static Watchdog* watchdog = new Watchdog;
    return *watchdog;
  }

  void watch(Limit& limit) {
    std::lock_guard lock(mutex_);
    limits_.push_back(&limit);
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
    poke(limit);
  }

  void forget(Limit& limit) {
    std::lock_guard lock(mutex_);
    std::erase(limits_, &limit);
    // Told now, while the program is busy anyway, the thread does not wake
    // later for a deadline that is gone.
    if (limits_.empty() && wake_ != Clock::time_point::max()) wake_up_.notify_one();
  }

  void connected(Limit& limit) {
    std::lock_guard lock(mutex_);
    if (limit.up) return;
    limit.up = true;
    limit.window = Clock::now();
    poke(limit);
  }

  // Progress only moves a deadline later: the thread need not hear of it.
  void moved(Limit& limit, std::uint64_t n) {
    std::lock_guard lock(mutex_);
    limit.add(n);
  }

  // Why the watchdog stopped the request (empty: it did not).
  HttpFailure stopped(const Limit& limit) {
    std::lock_guard lock(mutex_);
    return {limit.reason, limit.no_answer};
  }

 private:
  Watchdog() = default;

  // Wakes the thread when this deadline comes before the one it sleeps for.
  void poke(const Limit& limit) {
    if (limit.deadline() < wake_) wake_up_.notify_one();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      Clock::time_point now = Clock::now();
      Clock::time_point soonest = Clock::time_point::max();
      std::vector<GCancellable*> due;
      for (Limit* limit : limits_) {
        if (!limit->reason.empty()) continue;
        Clock::time_point when = limit->deadline();
        if (when <= now) {
          limit->reason = limit->why();
          limit->no_answer = limit->up;
          due.push_back(G_CANCELLABLE(g_object_ref(limit->cancel)));
        } else {
          soonest = std::min(soonest, when);
        }
      }
      if (!due.empty()) {
        // Cancelling runs the handlers GIO and libsoup put on the cancellable;
        // they must not run under this lock, which their threads also take.
        lock.unlock();
        for (GCancellable* cancel : due) {
          g_cancellable_cancel(cancel);
          g_object_unref(cancel);
        }
        lock.lock();
        continue;
      }
      wake_ = soonest;
      if (soonest == Clock::time_point::max())
        wake_up_.wait(lock);
      else
        wake_up_.wait_until(lock, soonest);
      wake_ = Clock::time_point::min();  // awake: it looks at every limit before it sleeps
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_up_;
  std::vector<Limit*> limits_;
  Clock::time_point wake_ = Clock::time_point::min();
  bool started_ = false;
};

// Watches a request's limit while it runs; the message's handlers point at it.
class Watched {
 public:
  Watched(Limit& limit, SoupMessage* message) : limit_(limit), message_(message) {
    Watchdog::get().watch(limit_);
  }
  ~Watched() {
    g_signal_handlers_disconnect_by_data(message_, &limit_);
    Watchdog::get().forget(limit_);
  }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;

 private:
  Limit& limit_;
  SoupMessage* message_;
};

// A reply's body as it arrives. Closing the stream before its end would read
// the rest of the body first; cancelled, it drops the connection instead.
class Body {
 public:
  Body(GInputStream* stream, GCancellable* cancel) : stream_(stream), cancel_(cancel) {}
  ~Body() {
    if (!ended_) g_cancellable_cancel(cancel_);
    g_input_stream_close(stream_, cancel_, nullptr);
    g_object_unref(stream_);
  }
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;

  // Bytes read, 0 at the end, -1 on a failure.
  gssize read(char* buffer, gsize size, GError** error) {
    gssize n = g_input_stream_read(stream_, buffer, size, cancel_, error);
    ended_ = ended_ || n == 0;
    return n;
  }

 private:
  GInputStream* stream_;
  GCancellable* cancel_;
  bool ended_ = false;
};

void on_wrote_headers(SoupMessage*, gpointer limit) {
  Watchdog::get().connected(*static_cast<Limit*>(limit));
}

void on_wrote_body_data(SoupMessage*, guint size, gpointer limit) {
  Watchdog::get().moved(*static_cast<Limit*>(limit), size);
}

// libsoup hangs its timers (idle connections, host entries) on the calling
// thread's default main context. A worker thread has none of its own, which
// would put them on the GTK main loop, to act there on connections other
// threads are using. So the agent makes and uses its sessions under a
// private context that no loop runs: those timers never fire, and a
// connection the server has closed is found stale when next taken.
class PrivateContext {
 public:
  explicit PrivateContext(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  ~PrivateContext() { g_main_context_pop_thread_default(context_); }
  PrivateContext(const PrivateContext&) = delete;
  PrivateContext& operator=(const PrivateContext&) = delete;

  // A context may be pushed by one thread at a time: each sender has its own.
  static GMainContext* of_this_thread() {
    struct Owned {
      GMainContext* context = g_main_context_new();
      ~Owned() { g_main_context_unref(context); }
    };
    static thread_local Owned owned;
    return owned.context;
  }

 private:
  GMainContext* context_;
};

bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// What a header name may not hold, besides a line break: the HTTP client
// refuses such a name without sending the rest.
bool bad_name(std::string_view name) {
  return name.empty() || name.find_first_of(" \t:") != std::string_view::npos;
}

// Spaces and control characters are no part of a URL; GLib would encode them
// and send the request anyway.
bool has_space_or_control(std::string_view url) {
  return std::any_of(url.begin(), url.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

UriRef parse_url(std::string_view url) {
  if (has_space_or_control(url)) return nullptr;
  return UriRef(g_uri_parse(std::string(url).c_str(), kUriFlags, nullptr));
}

std::optional<UrlParts> parts_of(GUri* uri) {
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  if (!scheme || !host || !*host) return std::nullopt;
  UrlParts p{scheme, host};
  std::transform(p.scheme.begin(), p.scheme.end(), p.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (p.host.find(':') != std::string::npos) p.host = "[" + p.host + "]";
  return p;
}

// Four decimal parts of 0-255, the first 127.
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  int first = -1;
  while (true) {
    std::size_t n = 0;
    int value = 0;
    while (n < host.size() && n < 4 && std::isdigit(static_cast<unsigned char>(host[n]))) {
      value = value * 10 + (host[n] - '0');
      ++n;
    }
    if (n == 0 || n > 3 || value > 255) return false;
    if (first < 0) first = value;
    ++parts;
    host.remove_prefix(n);
    if (host.empty()) break;
    if (host.front() != '.') return false;
    host.remove_prefix(1);
  }
  return parts == 4 && first == 127;
}

// How many requests of one session are under way at once. A request waits
// for its turn here rather than in libsoup, whose wait for a free
// connection heeds neither a time limit nor a call given up: here the
// request's cancellation ends the wait, and the watchdog cancels it once
// its connect limit, counted from when it asked, has passed.
class Turns {
 public:
  explicit Turns(unsigned count) : count_(std::max(1u, count)) {}
  Turns(const Turns&) = delete;
  Turns& operator=(const Turns&) = delete;

  // False when `cancel` fired before a turn came.
  bool take(GCancellable* cancel) {
    {
      std::lock_guard lock(mutex_);
      if (g_cancellable_is_cancelled(cancel)) return false;
      if (taken_ < count_) {
        ++taken_;
        return true;
      }
    }
    // Run at once when already cancelled, else on the cancelling thread;
    // either way outside this lock.
    gulong handler = g_cancellable_connect(cancel, G_CALLBACK(on_cancelled), this, nullptr);
    bool got = false;
    {
      std::unique_lock lock(mutex_);
      freed_.wait(lock, [&] { return taken_ < count_ || g_cancellable_is_cancelled(cancel); });
      got = !g_cancellable_is_cancelled(cancel);
      if (got) ++taken_;
    }
    g_cancellable_disconnect(cancel, handler);
    return got;
  }

  void give_back() {
    {
      std::lock_guard lock(mutex_);
      --taken_;
    }
    // Every waiter looks: one woken alone may be one that was just given up.
    freed_.notify_all();
  }

 private:
  static void on_cancelled(GCancellable*, gpointer self) {
    auto* turns = static_cast<Turns*>(self);
    // Taken so that a waiter between its test and its wait cannot miss it.
    { std::lock_guard lock(turns->mutex_); }
    turns->freed_.notify_all();
  }

  const unsigned count_;
  std::mutex mutex_;
  std::condition_variable freed_;
  unsigned taken_ = 0;
};

// A request's turn, held until its body is read or dropped.
class Turn {
 public:
  Turn(Turns& turns, GCancellable* cancel) : turns_(turns), got_(turns.take(cancel)) {}
  ~Turn() {
    if (got_) turns_.give_back();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  explicit operator bool() const { return got_; }

 private:
  Turns& turns_;
  const bool got_;
};

thread_local bool in_page_call = false;

SoupSession* new_session(const AgentOptions& options, bool direct, unsigned turns) {
  // Our watchdog keeps the time limits, not the session. With no more
  // requests under way than its turns, libsoup never waits for a
  // connection: it reuses an idle one or, at its bound, closes idle ones
  // for a new one. The margin covers a connection on its way back to idle.
  const int most = static_cast<int>(turns) + 2;
  SoupSession* session = soup_session_new_with_options(
      "timeout", 0u, "idle-timeout", 60u, "max-conns", most, "max-conns-per-host", most,
      "user-agent", options.user_agent.c_str(), nullptr);
  // Plain http is allowed only to this computer; a proxy from the
  // environment must not carry such a request (and its token) across the
  // network.
  if (direct) soup_session_set_proxy_resolver(session, nullptr);
  // The caller decodes gzip itself, with its own bound. A 401 is the
  // caller's answer: no credential is tried in its place.
  soup_session_remove_feature_by_type(session, SOUP_TYPE_CONTENT_DECODER);
  soup_session_remove_feature_by_type(session, SOUP_TYPE_AUTH_MANAGER);
  return session;
}

// One set of connections: a session for loopback hosts, never through a
// proxy, and one for every other host, with the system's proxy settings.
struct Pool {
  Pool(const AgentOptions& options, unsigned count)
      : direct_turns(count),
        proxied_turns(count),
        direct(new_session(options, true, count)),
        proxied(new_session(options, false, count)) {}
  ~Pool() {
    g_object_unref(direct);
    g_object_unref(proxied);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  Turns direct_turns;
  Turns proxied_turns;
  SoupSession* const direct;
  SoupSession* const proxied;
};

// Ties a request to the call that sends it, when it has one: the call
// given up, the request stops. `changes`: the request may change something
// on the server, which a cycle's call never gives up.
class TiedToCall {
 public:
  TiedToCall(GCancellable* cancel, bool changes) : call_(CallCancel::current()) {
    if (!call_) return;
    // Held by the stop: the request may end while the call is cancelled.
    std::shared_ptr<GCancellable> held(G_CANCELLABLE(g_object_ref(cancel)),
                                       [](GCancellable* c) { g_object_unref(c); });
    id_ = call_->watch([held] { g_cancellable_cancel(held.get()); }, changes);
  }
  ~TiedToCall() {
    if (id_) call_->forget(*id_);
  }
  TiedToCall(const TiedToCall&) = delete;
  TiedToCall& operator=(const TiedToCall&) = delete;

  // The call was given up before the request went out.
  bool given_up() const { return call_ && !id_; }
  bool cancelled() const { return call_ && call_->cancelled(); }

 private:
  CallCancel* const call_;
  std::optional<std::uint64_t> id_;
};

HttpFailure failure_of(Limit& limit, const TiedToCall& call, const GError* error) {
  HttpFailure stopped = Watchdog::get().stopped(limit);
  if (!stopped.text.empty()) return stopped;
  if (call.cancelled()) return {std::string(kCallGivenUp)};
  return {error ? error->message : "falha de rede"};
}

}  // namespace

PageCallConnections::PageCallConnections() : outer_(in_page_call) { in_page_call = true; }

PageCallConnections::~PageCallConnections() { in_page_call = outer_; }

struct HttpAgent::Sessions {
  explicit Sessions(const AgentOptions& options)
      : line(options, options.line_connections),
        page_calls(options, options.page_call_connections) {}
  Pool line;
  Pool page_calls;
};

HttpAgent::HttpAgent(AgentOptions options) : options_(std::move(options)) {
  GMainContext* context = g_main_context_new();
  {
    PrivateContext in(context);
    sessions_ = std::make_unique<Sessions>(options_);
  }
  g_main_context_unref(context);
}

HttpAgent::~HttpAgent() {
  // Closing the connections sets timers too: a fresh context takes them, as
  // this thread's own may be gone already at exit.
  GMainContext* context = g_main_context_new();
  {
    PrivateContext in(context);
    sessions_.reset();
  }
  g_main_context_unref(context);
}

std::expected<HttpReply, HttpFailure> HttpAgent::perform(const HttpRequest& request) {
  // A line break in a header would let a value (a token from outside) add
  // headers of its own.
  for (const auto& [name, value] : request.headers)
    if (has_control(name) || has_control(value) || bad_name(name))
      return std::unexpected(HttpFailure{"cabeçalho inválido"});

  UriRef uri = parse_url(request.url);
  std::optional<UrlParts> parts = uri ? parts_of(uri.get()) : std::nullopt;
  if (!parts) return std::unexpected(HttpFailure{"endereço inválido"});
  if (parts->scheme != "http" && parts->scheme != "https")
    return std::unexpected(HttpFailure{"o endereço não é http:// nem https://"});
  Pool& pool = in_page_call ? sessions_->page_calls : sessions_->line;
  const bool direct = is_loopback_host(parts->host);
  SoupSession* session = direct ? pool.direct : pool.proxied;

  PrivateContext in(PrivateContext::of_this_thread());
  Ref<SoupMessage> message(soup_message_new_from_uri(request.method.c_str(), uri.get()));
  if (!message) return std::unexpected(HttpFailure{"endereço inválido"});
  SoupMessage* msg = message.get();
  // Redirects are the caller's to see, as any other status. The HTTP client
  // sends a request again when a kept connection turns out to be closed; the
  // server may already have acted on it (a version, a market item, an
  // account made twice). A POST therefore takes a connection of its own,
  // which is never stale.
  unsigned flags = SOUP_MESSAGE_NO_REDIRECT;
  if (request.method == "POST") flags |= SOUP_MESSAGE_NEW_CONNECTION;
  soup_message_set_flags(msg, static_cast<SoupMessageFlags>(flags));

  if (request.method != "GET") {
    std::string_view body = request.body.value_or(std::string_view());
    // Sent from the caller's bytes, not a copy. No content type of its own.
    GBytes* bytes = g_bytes_new_static(body.data() ? body.data() : "", body.size());
    soup_message_set_request_body_from_bytes(msg, nullptr, bytes);
    g_bytes_unref(bytes);
  }
  SoupMessageHeaders* out = soup_message_get_request_headers(msg);
  for (const auto& [name, value] : request.headers)
    soup_message_headers_append(out, name.c_str(), value.c_str());

  Ref<GCancellable> cancel(g_cancellable_new());
  TiedToCall call(cancel.get(), request.method != "GET" && request.method != "HEAD");
  if (call.given_up()) return std::unexpected(HttpFailure{std::string(kCallGivenUp)});
  // The limits count from here: a wait for a turn is part of the request.
  Limit limit(options_, request.blob, cancel.get());
  g_signal_connect(msg, "wrote-headers", G_CALLBACK(on_wrote_headers), &limit);
  if (request.blob)
    g_signal_connect(msg, "wrote-body-data", G_CALLBACK(on_wrote_body_data), &limit);
  Watched watched(limit, msg);
  // Held until the body below is done with.
  Turn turn(direct ? pool.direct_turns : pool.proxied_turns, cancel.get());
  if (!turn) return std::unexpected(failure_of(limit, call, nullptr));

  GError* error = nullptr;
  GInputStream* stream = soup_session_send(session, msg, cancel.get(), &error);
  if (!stream) {
    HttpFailure failure = failure_of(limit, call, error);
    g_clear_error(&error);
    return std::unexpected(std::move(failure));
  }
  Body body(stream, cancel.get());
  Watchdog::get().connected(limit);

  HttpReply reply;
  reply.status =
      static_cast<std::uint16_t>(std::min<unsigned>(soup_message_get_status(msg), 65535u));
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, soup_message_get_response_headers(msg));
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&it, &name, &value))
    reply.headers.emplace_back(name, value);

  const bool to_sink = request.sink && reply.status == 200;
  // The end of the body stream does not prove the body whole, and nothing
  // here tries to: libsoup 3.2 (3.2.3 in Debian 12) reads a chunk size with
  // strtoul and takes one it cannot read (negative, past 64 bits, not hex)
  // as the last chunk, ending the body there with no error; it also ends a
  // chunked body at its first trailer line and leaves the rest unread. What
  // is left on the connection after the end cannot tell a lie from a valid
  // trailer, a stray line break or a server that closes, so it is not
  // looked at. Integrity is the caller's, end to end: a blob is checked
  // against the digest it is addressed by as it streams (a mismatch is told
  // to the caller as such), and a cut JSON reply fails its strict parse.
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  while (true) {
    gssize n = body.read(buffer.get(), kChunk, &error);
    if (n == 0) break;
    std::optional<std::string> cut;  // why the body stopped short
    if (n < 0) {
      HttpFailure failure = failure_of(limit, call, error);
      g_clear_error(&error);
      // A call given up gets no reply, not the part of one that came.
      if (failure.text == kCallGivenUp) return std::unexpected(std::move(failure));
      cut = std::move(failure.text);
      reply.body_no_answer = failure.no_answer;
    } else {
      std::string_view piece(buffer.get(), static_cast<std::size_t>(n));
      if (request.blob) Watchdog::get().moved(limit, piece.size());
      if (to_sink) {
        if (!request.sink(reply.headers, piece)) cut = "o conteúdo recebido não foi aceito";
      } else if (reply.body.size() + piece.size() > request.body_cap) {
        // Stop here: nothing past the cap is ever held.
        cut = "a resposta passa de " + std::to_string(request.body_cap) + " bytes";
      } else {
        reply.body.append(piece);
      }
    }
    if (cut) {
      // The status and headers came; the body did not come whole.
      reply.body_complete = false;
      reply.body_error = std::move(*cut);
      break;
    }
  }
  return reply;
}

std::optional<UrlParts> url_parts(std::string_view url) {
  UriRef uri = parse_url(url);
  if (!uri) return std::nullopt;
  return parts_of(uri.get());
}

bool is_loopback_host(std::string_view host) {
  return text::ascii_iequal(host, "localhost") || host == "[::1]" || is_loopback_ipv4(host);
}

}  // namespace orvel::api
