#include "devserver/server.hpp"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/text/text.hpp"
#include "devserver/gzip.hpp"
#include "devserver/service.hpp"
#include "devserver/totp.hpp"

namespace orvel::devserver {

namespace {

bool has_header(const std::vector<std::pair<std::string, std::string>>& headers,
                std::string_view name) {
  Request probe;
  probe.headers = headers;
  return !probe.header(name).empty();
}

// The library files the peer's and our own address among the headers; no
// client sent those.
bool is_library_header(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

struct ScriptQueue {
  std::deque<std::shared_ptr<const Scripted>> once;
  std::shared_ptr<const Scripted> lasting;
};

// Streams a shared body, so large replies are not copied again.
void send(httplib::Response& res, std::shared_ptr<const std::string> body,
          const std::string& type) {
  if (body->empty()) {
    res.set_content("", type);
    return;
  }
  std::size_t size = body->size();
  res.set_content_provider(
      size, type, [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(body->data() + offset, std::min<std::size_t>(length, 1 << 20));
      });
}

}  // namespace

struct Server::Impl {
  Options options;
  std::unique_ptr<httplib::Server> http;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;  // guards scripts and log
  std::map<std::pair<std::string, std::string>, ScriptQueue> scripts;
  std::deque<Recorded> log;

  static Recorded record_of(const Request& req) {
    return {req.method,     req.path, req.query, req.headers, req.body.substr(0, kMaxRecordedBody),
            req.body.size()};
  }
  void remember(Recorded r, bool keep_body) {
    if (!keep_body) r.body.clear();
    std::lock_guard lock(mutex);
    if (log.size() >= kMaxRecorded) log.pop_front();
    log.push_back(std::move(r));
  }

  std::unique_ptr<Service> service;

  // The hold() rule; a release() starts a new round, which frees every
  // request held in the rounds before.
  mutable std::mutex hold_mutex;
  mutable std::condition_variable hold_changed;
  std::optional<std::pair<std::string, std::string>> hold_rule;
  std::uint64_t hold_round = 0;
  std::size_t held = 0;

  void wait_if_held(const std::string& method, const std::string& path) {
    std::unique_lock lock(hold_mutex);
    if (!hold_rule || hold_rule->first != method || !path.starts_with(hold_rule->second)) return;
    const std::uint64_t round = hold_round;
    ++held;
    hold_changed.notify_all();
    hold_changed.wait(lock, [&] { return hold_round != round; });
    --held;
  }

  void release() {
    {
      std::lock_guard lock(hold_mutex);
      hold_rule.reset();
      ++hold_round;
    }
    hold_changed.notify_all();
  }

  std::shared_ptr<const Scripted> take_script(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex);
    auto it = scripts.find({method, path});
    if (it == scripts.end()) return nullptr;
    ScriptQueue& route = it->second;
    if (!route.once.empty()) {
      auto s = std::move(route.once.front());
      route.once.pop_front();
      return s;
    }
    return route.lasting;
  }

  void serve(const httplib::Request& hreq, httplib::Response& hres, std::string body) {
    Request req;
    req.method = hreq.method;
    std::string_view target = hreq.target;
    auto q = target.find('?');
    req.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
    for (const auto& [k, v] : hreq.headers)
      if (!is_library_header(k)) req.headers.emplace_back(k, v);
    req.body = std::move(body);
    // The library would compress replies on its own when asked; replies here
    // must go out exactly as the route or the script made them.
    const_cast<httplib::Request&>(hreq).headers.erase("Accept-Encoding");
    wait_if_held(req.method, req.path);

    if (auto s = take_script(req.method, req.path)) {
      remember(record_of(req), true);
      if (s->delay.count() > 0) std::this_thread::sleep_for(s->delay);
      hres.status = s->status;
      std::string type = "application/json";
      for (const auto& [k, v] : s->headers) {
        if (text::ascii_iequal(k, "Content-Type"))
          type = v;
        else
          hres.headers.emplace(k, v);
      }
      if (s->gzip && !has_header(s->headers, "Content-Encoding"))
        hres.headers.emplace("Content-Encoding", "gzip");
      if (s->gzip)
        send(hres, std::make_shared<const std::string>(gzip_compress(s->body)), type);
      else
        send(hres, std::shared_ptr<const std::string>(s, &s->body), type);
      return;
    }

    // A route may take the body over (a blob goes into the store), so what
    // the log keeps of it is read first.
    Recorded seen = record_of(req);
    Reply reply = service->handle(req);
    remember(std::move(seen), reply.status < 400);
    hres.status = reply.status;
    for (auto& [k, v] : reply.headers) hres.headers.emplace(k, v);
    if (reply.bytes) {
      if (reply.gzip && req.header("Accept-Encoding").find("gzip") != std::string::npos) {
        hres.headers.emplace("Content-Encoding", "gzip");
        send(hres, std::make_shared<const std::string>(gzip_compress(*reply.bytes, 1)),
             reply.content_type);
      } else {
        send(hres, reply.bytes, reply.content_type);
      }
      return;
    }
    hres.body = std::move(reply.body);
    if (!reply.content_type.empty()) hres.headers.emplace("Content-Type", reply.content_type);
  }
};

Server::Server(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->service = std::make_unique<Service>(impl_->options);
}

Server::~Server() { stop(); }

bool Server::start(int port) {
  if (impl_->http) return false;
  auto http = std::make_unique<httplib::Server>();
  // Enough workers that delayed scripted replies do not hold up other calls.
  http->new_task_queue = [] { return new httplib::ThreadPool(32); };
  http->set_keep_alive_max_count(1000);
  http->set_read_timeout(std::chrono::seconds(30));
  http->set_write_timeout(std::chrono::seconds(30));
  auto handler = [this](const httplib::Request& q, httplib::Response& r) {
    impl_->serve(q, r, q.body);
  };
  // Bodies are taken through a content reader: the library's own reading
  // refuses form-encoded bodies over 8 KiB, and a client that leaves its
  // default content type on a blob upload must still reach the routes.
  auto reading = [this](const httplib::Request& q, httplib::Response& r,
                        const httplib::ContentReader& reader) {
    std::string body;
    auto length = q.get_header_value<std::uint64_t>("Content-Length");
    // The header is the sender's claim: reserve no more than a modest bound.
    body.reserve(std::min<std::uint64_t>(length, std::uint64_t{16} << 20));
    reader([&](const char* data, std::size_t n) {
      body.append(data, n);
      return true;
    });
    impl_->serve(q, r, std::move(body));
  };
  // Replies are small and each waits for the next request: Nagle's delay
  // with delayed ACKs would add tens of milliseconds to every exchange.
  http->set_tcp_nodelay(true);
  const std::string any = ".*";
  http->Get(any, handler);
  http->Post(any, reading);
  http->Put(any, reading);
  http->Patch(any, reading);
  http->Delete(any, reading);
  http->Post(any, handler);
  http->Put(any, handler);
  http->Patch(any, handler);
  http->Delete(any, handler);
  http->Options(any, handler);
  int bound = port == 0 ? http->bind_to_any_port("127.0.0.1")
                        : (http->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return false;
  impl_->port = bound;
  impl_->http = std::move(http);
  // The socket already listens, so clients may connect before this runs.
  impl_->thread = std::thread([h = impl_->http.get()] { h->listen_after_bind(); });
  // stop() only reaches a loop that has begun, so wait for it.
  while (!impl_->http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

int Server::port() const { return impl_->port; }

std::string Server::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void Server::stop() {
  if (!impl_->http) return;
  impl_->release();  // a held request would keep its worker, and stop, waiting
  impl_->http->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->http.reset();
  // No request runs now: what the last ones changed is on disk when this returns.
  impl_->service->store().flush();
}

void Server::script(std::string method, std::string path, Scripted reply) {
  // Scripts name paths with or without their leading slash.
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  std::lock_guard lock(impl_->mutex);
  ScriptQueue& route = impl_->scripts[{std::move(method), std::move(path)}];
  auto shared = std::make_shared<const Scripted>(std::move(reply));
  if (shared->once)
    route.once.push_back(std::move(shared));
  else
    route.lasting = std::move(shared);
}

void Server::clear_scripts() {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.clear();
}

std::vector<Recorded> Server::requests() const {
  std::lock_guard lock(impl_->mutex);
  return {impl_->log.begin(), impl_->log.end()};
}

void Server::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

namespace {
// Runs `f` on the named account under the state lock; false when none.
template <class F>
bool with_account(Service& service, std::string_view login, F&& f) {
  Store& store = service.store();
  std::lock_guard lock(store.mutex);
  json::Value* a = store.account_by_login(login);
  if (!a) return false;
  f(store, *a);
  return true;
}
}  // namespace

std::optional<std::string> Server::mail_code(std::string_view login) const {
  Store& store = impl_->service->store();
  std::lock_guard lock(store.mutex);
  json::Value* a = store.account_by_login(login);
  if (!a) return std::nullopt;
  for (auto it = store.outbox.rbegin(); it != store.outbox.rend(); ++it)
    if (it->to == text_of(*a, "email")) return it->code;
  return std::nullopt;
}

std::vector<Server::SentMail> Server::mails_from(std::size_t n) const {
  Store& store = impl_->service->store();
  std::lock_guard lock(store.mutex);
  std::vector<SentMail> out;
  for (std::size_t i = n; i < store.outbox.size(); ++i)
    out.push_back({store.outbox[i].to, store.outbox[i].login, store.outbox[i].code});
  return out;
}

std::optional<std::string> Server::totp_secret(std::string_view login) const {
  std::optional<std::string> secret;
  with_account(*impl_->service, login, [&](Store&, json::Value& a) {
    secret = opt_text_of(a, "totp_secret");
    if (!secret) secret = opt_text_of(a, "totp_pending");
  });
  return secret;
}

std::string Server::totp_now(std::string_view secret) const { return totp_code(secret, now()); }

void Server::set_clock(std::optional<std::int64_t> unix_seconds) {
  Store& store = impl_->service->store();
  std::lock_guard lock(store.mutex);
  store.fixed_now = unix_seconds;
}

std::int64_t Server::now() const {
  Store& store = impl_->service->store();
  std::lock_guard lock(store.mutex);
  return store.now();
}

bool Server::mark_character_code(std::string_view login, std::string_view character) {
  bool found = false;
  with_account(*impl_->service, login, [&](Store&, json::Value& a) {
    for (auto& w : a["waiting"])
      if (text::to_lower(text_of(w, "name")) == text::to_lower(character)) {
        w["found"] = true;
        found = true;
      }
  });
  return found;
}

bool Server::set_shots_limit(std::string_view login, std::optional<std::uint64_t> bytes) {
  return with_account(*impl_->service, login, [&](Store&, json::Value& a) {
    a["shots_limit"] = bytes ? json::Value(*bytes) : json::Value();
  });
}

bool Server::set_quota(std::string_view login, std::uint64_t bytes) {
  return with_account(*impl_->service, login, [&](Store&, json::Value& a) { a["quota"] = bytes; });
}

void Server::set_storage_available(bool available) {
  Store& store = impl_->service->store();
  std::lock_guard lock(store.mutex);
  store.storage_available = available;
}

bool Server::set_market_hidden(std::int64_t item, bool hidden) {
  Store& store = impl_->service->store();
  std::lock_guard lock(store.mutex);
  auto& all = store.root["market"];
  auto it = all.find(std::to_string(item));
  if (it == all.end()) return false;
  (*it)["hidden"] = hidden;
  return true;
}

void Server::hold(std::string method, std::string prefix) {
  std::lock_guard lock(impl_->hold_mutex);
  impl_->hold_rule.emplace(std::move(method), std::move(prefix));
}

void Server::release() { impl_->release(); }

bool Server::wait_held(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->hold_mutex);
  return impl_->hold_changed.wait_for(lock, timeout, [&] { return impl_->held >= n; });
}

}  // namespace orvel::devserver
