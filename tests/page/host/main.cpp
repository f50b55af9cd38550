// orvel_page_host: the page's native side for browser tests. The real shell
// dispatcher with the real service, page commands and updater, a devserver
// in-process and a real client folder, reached over loopback HTTP instead of
// the web view's message handler:
//   GET  /                    the page folder (ui/) as the program serves it: app.js
//                             joined from its sources under app/, which are not served
//   GET  /__orvel/transport.js  window.__orvelTransport over fetch, and the
//                             event stream delivering each event to the bridge
//   GET  /__orvel/bridge.js   the shell's own bridge script
//   POST /__orvel/call        one bridge message; answers the reply text
//   GET  /__orvel/events      the events, as server-sent events
//   /__test/...               the tests' controls (JSON), listed in test_routes()
// Prints "listening on http://127.0.0.1:PORT" once it serves. Ends on POST
// /__test/stop or when its standard input closes (the test runner is gone).
// Two settings from the environment, for a story of a program started again:
//   ORVEL_PAGE_HOST_WORLD        a folder holding the world (service data, home,
//                                devserver state, client folder) an earlier host
//                                left there; this host starts from it, when it
//                                holds one, and leaves its own there at its end
//   ORVEL_PAGE_HOST_SERVER=down  the devserver does not answer from the start
//                                (its port is kept: POST /__test/server brings it up)
//   ORVEL_PAGE_HOST_HTTP_TOTAL_MS  the limit on a whole JSON exchange of the
//                                service's clients, in place of two minutes, so
//                                a story can wait out a server that does not answer
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/runner.hpp"
#include "app/commands/table.hpp"
#include "app/shell/app_config.hpp"
#include "app/shell/bridge_message.hpp"
#include "app/shell/close_policy.hpp"
#include "app/shell/dispatcher.hpp"
#include "app/shell/links.hpp"
#include "app/shell/page_server.hpp"
#include "app/update/minisign.hpp"
#include "app/wiring.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/text/text.hpp"
#include "devserver/server.hpp"
#include "platform/desktop_entries.hpp"
#include "platform/process_end.hpp"
#include "service/work_line.hpp"
#include "service/work_queue.hpp"
#include "tests/fixtures/client_folder.hpp"
#include "tests/fixtures/scoped_env.hpp"

namespace orvel::shell {
extern const std::string_view kBridgeScript;
}

namespace orvel::page_host {

namespace {

constexpr std::string_view kEntryFile = "orvelbackup.desktop";
constexpr std::string_view kUpdatePath = "/update/manifest.json";

// The script placed before the bridge: the transport over fetch, and the
// event stream handing each event to the bridge once it is there.
constexpr std::string_view kTransportScript = R"(// The page test host's transport.
(function () {
  'use strict';
  window.__orvelTransport = {
    post(text) {
      return fetch('/__orvel/call', { method: 'POST', body: text }).then((r) => r.text());
    },
  };
  const events = new EventSource('/__orvel/events');
  events.onmessage = (m) => {
    const e = JSON.parse(m.data);
    if (window.orvel) window.orvel.__emit(e.event, e.payload);
  };
  window.__orvelEvents = events;
})();
)";

// The host's own main loop: one thread running posted work in order, as the
// shell's GLib loop does.
class MainLoop {
 public:
  MainLoop() : thread_([this] { work(); }) {}
  ~MainLoop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    wake_.notify_one();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto next = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      next();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// Every event emitted, in order; each stream reads from the point where it
// connected.
class EventHub {
 public:
  void add(std::string_view event, const json::Value& payload) {
    json::Value e = json::Value::object();
    e["event"] = std::string(event);
    e["payload"] = payload;
    {
      std::lock_guard lock(mutex_);
      log_.push_back("data: " + json::write(e) + "\n\n");
      events_.push_back(std::move(e));
    }
    wake_.notify_all();
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return log_.size();
  }
  // The events after `from`, waiting up to `wait` for one; empty on a
  // timeout or once stopped.
  std::vector<std::string> after(std::size_t from, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, wait, [&] { return stopped_ || log_.size() > from; });
    if (stopped_) return {};
    return {log_.begin() + static_cast<std::ptrdiff_t>(from), log_.end()};
  }
  bool stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
  }
  json::Value events() const {
    std::lock_guard lock(mutex_);
    json::Value out = json::Value::array();
    for (const auto& e : events_) out.push_back(e);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::string> log_;
  std::vector<json::Value> events_;
  bool stopped_ = false;
};

// What the desktop would have done, recorded for the tests.
struct Record {
  std::mutex mutex;
  json::Value notifications = json::Value::array();         // the page's, through the bridge
  json::Value native_notifications = json::Value::array();  // the shell's own
  json::Value opened = json::Value::array();                // addresses handed outside
  json::Value exits = json::Value::array();
  json::Value restarts = json::Value::array();
  json::Value pause_texts = json::Value::array();
  int shown = 0;
  int hidden = 0;
  bool permission = true;

  json::Value value() {
    std::lock_guard lock(this->mutex);
    json::Value v = json::Value::object();
    v["notifications"] = notifications;
    v["native_notifications"] = native_notifications;
    v["opened"] = opened;
    v["shown"] = shown;
    v["hidden"] = hidden;
    v["exits"] = exits;
    v["restarts"] = restarts;
    v["pause_texts"] = pause_texts;
    v["permission"] = permission;
    return v;
  }
};

json::Value note(const std::string& title, const std::string& body) {
  json::Value n = json::Value::object();
  n["title"] = title;
  n["body"] = body;
  return n;
}

class HostShell : public shell::ShellActions {
 public:
  HostShell(MainLoop& loop, EventHub& hub, Record& record, std::filesystem::path executable)
      : loop_(loop), hub_(hub), record_(record), executable_(std::move(executable)) {}

  void show_window() override {
    std::lock_guard lock(record_.mutex);
    ++record_.shown;
  }
  void hide_window() override {
    std::lock_guard lock(record_.mutex);
    ++record_.hidden;
  }
  void set_pause_text(bool paused) override {
    std::lock_guard lock(record_.mutex);
    record_.pause_texts.push_back(paused);
  }
  // Through the main loop, as the shell carries events to its web view.
  void emit(std::string_view event, const json::Value& payload) override {
    loop_.post([this, event = std::string(event), payload] { hub_.add(event, payload); });
  }
  void exit(int status) override {
    std::lock_guard lock(record_.mutex);
    record_.exits.push_back(status);
  }
  void restart(const std::filesystem::path& program) override {
    std::lock_guard lock(record_.mutex);
    record_.restarts.push_back(program.string());
  }
  std::expected<void, std::string> set_autostart(bool on) override {
    auto r = on ? platform::enable_autostart(executable_, kEntryFile, shell::kProductName)
                : platform::disable_autostart(kEntryFile);
    if (!r) return std::unexpected(r.error().message());
    return {};
  }
  std::expected<bool, std::string> autostart_enabled() override {
    auto r = platform::autostart_enabled(kEntryFile);
    if (!r) return std::unexpected(r.error().message());
    return *r;
  }
  bool tray_visible() override { return false; }
  void notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(record_.mutex);
    record_.native_notifications.push_back(note(title, body));
  }

 private:
  MainLoop& loop_;
  EventHub& hub_;
  Record& record_;
  std::filesystem::path executable_;
};

// A relative path inside the client folder: no root, no "..", not empty.
std::optional<std::filesystem::path> inside(const std::filesystem::path& root,
                                            std::string_view relative) {
  const std::filesystem::path rel(relative);
  if (relative.empty() || rel.is_absolute() || rel.has_root_name()) return std::nullopt;
  for (const auto& part : rel)
    if (part == "..") return std::nullopt;
  return root / rel;
}

void send_json(httplib::Response& res, const json::Value& v, int status = 200) {
  res.status = status;
  res.set_content(json::write(v), "application/json");
}

void send_error(httplib::Response& res, int status, std::string text) {
  json::Value v = json::Value::object();
  v["error"] = std::move(text);
  send_json(res, v, status);
}

// The request's JSON body as an object; none (after answering 400) when it is not one.
std::optional<json::Value> body_object(const httplib::Request& req, httplib::Response& res) {
  auto v = json::parse(req.body);
  if (!v || !v->is_object()) {
    send_error(res, 400, "a JSON object is expected");
    return std::nullopt;
  }
  return std::move(*v);
}

// The world an earlier host left in ORVEL_PAGE_HOST_WORLD takes the place
// of this host's fresh folders, so the computer and its server are found as
// they were left. Renamed, not copied: the client's files keep their
// identities and times, as after a real restart.
std::optional<std::filesystem::path> world_from_env(const std::filesystem::path& scratch,
                                                    const std::filesystem::path& client) {
  const char* named = std::getenv("ORVEL_PAGE_HOST_WORLD");
  if (named == nullptr || *named == '\0') return std::nullopt;
  const std::filesystem::path world(named);
  std::filesystem::create_directories(world);
  if (std::filesystem::exists(world / "host") && std::filesystem::exists(world / "client")) {
    std::filesystem::remove_all(scratch);
    std::filesystem::rename(world / "host", scratch);
    std::filesystem::remove_all(client);
    std::filesystem::rename(world / "client", client);
  }
  return world;
}

void leave_world(const std::filesystem::path& world, const std::filesystem::path& scratch,
                 const std::filesystem::path& client) {
  std::error_code ec;
  std::filesystem::remove_all(world / "host", ec);
  std::filesystem::remove_all(world / "client", ec);
  std::filesystem::rename(scratch, world / "host", ec);
  if (!ec) std::filesystem::rename(client, world / "client", ec);
  if (ec) std::cerr << "the world cannot be left in " << world << ": " << ec.message() << "\n";
}

std::optional<std::string> text_of(const json::Value& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

class Host {
 public:
  Host()
      : scratch_("page-host"),
        client_(std::in_place, "page-host-client"),
        world_(world_from_env(scratch_->dir(), client_->dir())),
        devserver_(devserver::Options{scratch_->dir() / "devserver"}) {}

  int run();

 private:
  bool start_everything();
  void routes();
  void test_routes();
  void bridge_call(const httplib::Request& req, httplib::Response& res);
  void stop();

  std::filesystem::path home() const { return scratch_->dir() / "home"; }

  // The scratch folders go with a clean stop; held so they can be removed
  // before the process ends without running destructors.
  std::optional<fixtures::ScratchDir> scratch_;
  std::optional<fixtures::ClientFolder> client_;
  std::vector<std::unique_ptr<fixtures::ScopedEnv>> env_;
  std::optional<std::filesystem::path> world_;
  devserver::Server devserver_;

  MainLoop loop_;
  EventHub hub_;
  Record record_;
  std::atomic<bool> client_running_{false};

  std::shared_ptr<service::Service> service_;
  std::shared_ptr<service::WorkQueue> line_;
  commands::PooledRunner runner_{nullptr};
  std::optional<update::UpdaterConfig> update_config_;
  std::optional<wiring::Updates> updates_;
  std::optional<HostShell> actions_;
  shell::App app_;
  shell::Links links_;
  std::optional<shell::Dispatcher> dispatcher_;

  httplib::Server http_;
  int port_ = 0;
  std::string origin_;
  std::once_flag stopping_;
};

bool Host::start_everything() {
  // The program's folders all point into the scratch folder, so nothing the
  // page does reaches the user's own home.
  std::filesystem::create_directories(home() / "Downloads");
  std::filesystem::create_directories(home() / ".config");
  std::filesystem::create_directories(home() / ".local" / "share");
  std::filesystem::create_directories(scratch_->dir() / "devserver");
  std::filesystem::create_directories(scratch_->dir() / "data");
  client_->mkdir("conf");
  client_->mkdir("minimap");

  if (!devserver_.start()) {
    std::cerr << "the devserver cannot listen\n";
    return false;
  }
  // Stopped before anyone connects, so at once; its port stays the server's address.
  if (const char* server = std::getenv("ORVEL_PAGE_HOST_SERVER");
      server != nullptr && std::string_view(server) == "down")
    devserver_.stop();
  auto set = [this](const char* name, std::string value) {
    env_.push_back(std::make_unique<fixtures::ScopedEnv>(name, std::move(value)));
  };
  set("HOME", home().string());
  set("XDG_CONFIG_HOME", (home() / ".config").string());
  set("XDG_DATA_HOME", (home() / ".local" / "share").string());
  set("ORVELBACKUP_ORVEL_DIR", client_->dir().string());
  set("ORVELBACKUP_SERVER", devserver_.url());

  const auto executable =
      platform::own_executable().value_or(std::filesystem::path("orvel_page_host"));
  actions_.emplace(loop_, hub_, record_, executable);

  service::ServiceOptions options;
  options.data_dir = scratch_->dir() / "data";
  options.use_credential_store = false;
  options.client_probe = [this] { return client_running_.load(); };
  if (const char* total = std::getenv("ORVEL_PAGE_HOST_HTTP_TOTAL_MS"))
    options.http.total = std::chrono::milliseconds(std::atol(total));
  HostShell* actions = &*actions_;
  service_ = service::start_service(
      options, std::make_shared<wiring::StatusToShell>(
                   [actions](const json::Value& status) { actions->emit("status", status); }));
  line_ = service::start_work_line(service_);
  runner_.attach(service_);
  app_.service = std::make_shared<wiring::ServiceHandle>(service_);

  update::UpdaterConfig config;
  config.current_version = std::string(shell::kVersion);
  config.endpoint = devserver_.url() + std::string(kUpdatePath);
  update_config_.emplace(std::move(config));
  updates_.emplace(*update_config_);

  dispatcher_.emplace(shell::ShellState{app_, links_, *actions_, &*updates_},
                      commands::command_table(), runner_,
                      [this](std::function<void()> work) { loop_.post(std::move(work)); });
  return true;
}

void Host::bridge_call(const httplib::Request& req, httplib::Response& res) {
  auto reply = [&res](bool ok, const json::Value& v) {
    res.set_content(shell::bridge_reply(ok, v), "application/json");
  };
  auto message = shell::parse_bridge_message(req.body);
  if (!message) return reply(false, message.error());

  if (auto* invoke = std::get_if<shell::InvokeMessage>(&*message)) {
    auto answered = std::make_shared<std::promise<std::string>>();
    auto text = answered->get_future();
    dispatcher_->invoke_handler(
        std::move(*invoke), [answered](const std::string& reply) { answered->set_value(reply); });
    // Every command answers once; the wait is this request's own.
    res.set_content(text.get(), "application/json");
    return;
  }
  if (auto* drop = std::get_if<shell::DropMessage>(&*message)) {
    dispatcher_->drop(drop->id);
    return reply(true, nullptr);
  }
  if (auto* n = std::get_if<shell::NotifyMessage>(&*message)) {
    std::lock_guard lock(record_.mutex);
    if (!record_.permission) return reply(false, "refused");
    record_.notifications.push_back(note(n->title, n->body));
    return reply(true, nullptr);
  }
  if (std::holds_alternative<shell::PermissionMessage>(*message)) {
    std::lock_guard lock(record_.mutex);
    return reply(true, record_.permission);
  }
  const auto& open = std::get<shell::OpenUrlMessage>(*message);
  if (!shell::openable_outside(open.url)) return reply(false, "refused");
  std::lock_guard lock(record_.mutex);
  record_.opened.push_back(open.url);
  reply(true, nullptr);
}

void Host::routes() {
  // Only this host's own loopback origin is served: a page or program that
  // reaches the port under another name (DNS rebinding) or from another
  // origin is refused before any route runs.
  http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    const bool own_host = host == "127.0.0.1:" + std::to_string(port_);
    const bool own_origin = !req.has_header("Origin") || req.get_header_value("Origin") == origin_;
    if (!own_host || !own_origin) {
      send_error(res, 403, "not this host's origin");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path.starts_with("/app/")) {
      send_error(res, 404, "not a page file");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http_.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
  });
  if (!http_.set_mount_point("/", ORVEL_PAGE_UI_DIR)) std::cerr << "no page folder\n";
  // The folder holds no app.js, so the mount leaves this path to the route:
  // the page program joined afresh by the build's own script, so a story
  // always runs the sources as they are.
  http_.Get("/app.js", [](const httplib::Request&, httplib::Response& res) {
    const std::string command = "sh '" ORVEL_PAGE_UI_DIR "/app/join.sh'";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return send_error(res, 500, "cannot join the page program");
    std::string text;
    char buf[16384];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
    if (pclose(out) != 0) return send_error(res, 500, "cannot join the page program");
    res.set_content(text, "text/javascript; charset=utf-8");
  });
  http_.Get("/__orvel/transport.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kTransportScript), "text/javascript; charset=utf-8");
  });
  http_.Get("/__orvel/bridge.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(shell::kBridgeScript), "text/javascript; charset=utf-8");
  });
  http_.Post("/__orvel/call", [this](const httplib::Request& req, httplib::Response& res) {
    bridge_call(req, res);
  });
  http_.Get("/__orvel/events", [this](const httplib::Request& req, httplib::Response& res) {
    // A compressed stream would hold events back in the compressor.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    const std::size_t from = hub_.size();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream", [this, next = from](std::size_t, httplib::DataSink& sink) mutable {
          // A comment line now and then finds a closed stream.
          auto batch = hub_.after(next, std::chrono::seconds(5));
          if (hub_.stopped()) {
            sink.done();
            return false;
          }
          if (batch.empty()) return sink.write(":\n\n", 3);
          for (const auto& e : batch)
            if (!sink.write(e.data(), e.size())) return false;
          next += batch.size();
          return true;
        });
  });
  test_routes();
}

void Host::test_routes() {
  // The places and addresses a test needs.
  http_.Get("/__test/info", [this](const httplib::Request&, httplib::Response& res) {
    json::Value v = json::Value::object();
    v["url"] = origin_ + "/";
    v["devserver"] = devserver_.url();
    v["client_dir"] = client_->dir().string();
    v["data_dir"] = (scratch_->dir() / "data").string();
    v["home"] = home().string();
    v["downloads"] = (home() / "Downloads").string();
    v["update_endpoint"] = update_config_->endpoint;
    send_json(res, v);
  });
  // The latest mailed reset code and the two-step secret and current code of an account.
  http_.Get("/__test/mail_code", [this](const httplib::Request& req, httplib::Response& res) {
    auto code = devserver_.mail_code(req.get_param_value("login"));
    if (!code) return send_error(res, 404, "no code for that account");
    send_json(res, json::Value{{"code", *code}});
  });
  http_.Get("/__test/totp_secret", [this](const httplib::Request& req, httplib::Response& res) {
    auto secret = devserver_.totp_secret(req.get_param_value("login"));
    if (!secret) return send_error(res, 404, "no two-step secret for that account");
    send_json(res, json::Value{{"secret", *secret}});
  });
  http_.Get("/__test/totp", [this](const httplib::Request& req, httplib::Response& res) {
    auto secret = devserver_.totp_secret(req.get_param_value("login"));
    if (!secret) return send_error(res, 404, "no two-step secret for that account");
    send_json(res, json::Value{{"code", devserver_.totp_now(*secret)}});
  });
  // A canned devserver reply: {method, path, status, body, headers: [[name, value]], once, gzip}.
  http_.Post("/__test/script", [this](const httplib::Request& req, httplib::Response& res) {
    auto v = body_object(req, res);
    if (!v) return;
    auto method = text_of(*v, "method");
    auto path = text_of(*v, "path");
    if (!method || !path) return send_error(res, 400, "method and path are needed");
    devserver::Scripted s;
    s.status = v->value("status", 200);
    s.body = v->value("body", std::string());
    s.once = v->value("once", false);
    s.gzip = v->value("gzip", false);
    if (auto h = v->find("headers"); h != v->end() && h->is_array())
      for (const auto& pair : *h)
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
          s.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    devserver_.script(*method, *path, std::move(s));
    send_json(res, nullptr);
  });
  http_.Post("/__test/clear_scripts", [this](const httplib::Request&, httplib::Response& res) {
    devserver_.clear_scripts();
    send_json(res, nullptr);
  });
  // A server that takes requests and never answers: {method, prefix} holds
  // each request of that method whose path starts so, until release.
  http_.Post("/__test/hold", [this](const httplib::Request& req, httplib::Response& res) {
    auto v = body_object(req, res);
    if (!v) return;
    auto method = text_of(*v, "method");
    auto prefix = text_of(*v, "prefix");
    if (!method || !prefix) return send_error(res, 400, "method and prefix are needed");
    devserver_.hold(*method, *prefix);
    send_json(res, nullptr);
  });
  // Waits up to 30 s until {n} requests are held: {"held": true or false}.
  http_.Post("/__test/wait_held", [this](const httplib::Request& req, httplib::Response& res) {
    auto v = body_object(req, res);
    if (!v) return;
    const bool held = devserver_.wait_held(v->value("n", 1u), std::chrono::seconds(30));
    send_json(res, json::Value{{"held", held}});
  });
  http_.Post("/__test/release", [this](const httplib::Request&, httplib::Response& res) {
    devserver_.release();
    send_json(res, nullptr);
  });
  // The server gone or back, on the same port and with its state: {up}.
  // Going down waits for its open connections to close (some seconds).
  http_.Post("/__test/server", [this](const httplib::Request& req, httplib::Response& res) {
    auto v = body_object(req, res);
    if (!v) return;
    if (!v->value("up", true)) {
      devserver_.stop();
    } else if (!devserver_.start(devserver_.port())) {
      return send_error(res, 500, "the devserver cannot listen on its port again");
    }
    send_json(res, nullptr);
  });
  // The devserver's request log: method, path, query, whether it carried a
  // token (never the token), the body when it is text.
  http_.Get("/__test/requests", [this](const httplib::Request&, httplib::Response& res) {
    json::Value out = json::Value::array();
    for (const auto& r : devserver_.requests()) {
      json::Value e = json::Value::object();
      e["method"] = r.method;
      e["path"] = r.path;
      e["query"] = r.query;
      bool authorized = false;
      for (const auto& [name, value] : r.headers)
        if (text::to_lower(name) == "authorization") authorized = true;
      e["authorized"] = authorized;
      e["body"] = text::is_valid_utf8(r.body) ? json::Value(r.body) : json::Value(nullptr);
      e["body_size"] = r.body_size;
      out.push_back(std::move(e));
    }
    send_json(res, out);
  });
  http_.Post("/__test/clear_requests", [this](const httplib::Request&, httplib::Response& res) {
    devserver_.clear_requests();
    send_json(res, nullptr);
  });
  // The devserver's other hooks, by name: {name, login, ...}.
  http_.Post("/__test/hook", [this](const httplib::Request& req, httplib::Response& res) {
    auto v = body_object(req, res);
    if (!v) return;
    const std::string name = v->value("name", std::string());
    const std::string login = v->value("login", std::string());
    bool done = false;
    if (name == "set_quota" && (*v)["bytes"].is_number_unsigned()) {
      done = devserver_.set_quota(login, (*v)["bytes"].get<std::uint64_t>());
    } else if (name == "set_shots_limit") {
      const auto& b = (*v)["bytes"];
      done = devserver_.set_shots_limit(
          login, b.is_number_unsigned() ? std::optional(b.get<std::uint64_t>()) : std::nullopt);
    } else if (name == "mark_character_code") {
      done = devserver_.mark_character_code(login, v->value("character", std::string()));
    } else if (name == "set_storage_available") {
      devserver_.set_storage_available(v->value("available", true));
      done = true;
    } else if (name == "set_market_hidden" && (*v)["item"].is_number_integer()) {
      done =
          devserver_.set_market_hidden((*v)["item"].get<std::int64_t>(), v->value("hidden", true));
    } else if (name == "set_clock") {
      const auto& t = (*v)["unix"];
      devserver_.set_clock(t.is_number_integer() ? std::optional(t.get<std::int64_t>())
                                                 : std::nullopt);
      done = true;
    } else {
      return send_error(res, 400, "unknown hook or arguments");
    }
    if (!done) return send_error(res, 404, "the devserver has no such account or item");
    send_json(res, nullptr);
  });
  // What the desktop was asked to do, and every event sent so far.
  http_.Get("/__test/shell", [this](const httplib::Request&, httplib::Response& res) {
    send_json(res, record_.value());
  });
  http_.Get("/__test/events", [this](const httplib::Request&, httplib::Response& res) {
    send_json(res, hub_.events());
  });
  http_.Post("/__test/permission", [this](const httplib::Request& req, httplib::Response& res) {
    auto v = body_object(req, res);
    if (!v) return;
    std::lock_guard lock(record_.mutex);
    record_.permission = v->value("granted", true);
    send_json(res, nullptr);
  });
  // An event as the shell would send it: {event, payload}.
  http_.Post("/__test/emit", [this](const httplib::Request& req, httplib::Response& res) {
    auto v = body_object(req, res);
    if (!v) return;
    auto event = text_of(*v, "event");
    if (!event) return send_error(res, 400, "event is needed");
    actions_->emit(*event, v->contains("payload") ? (*v)["payload"] : json::Value(nullptr));
    send_json(res, nullptr);
  });
  // A link of the program's scheme arriving, as from a second launch.
  http_.Post("/__test/link", [this](const httplib::Request& req, httplib::Response& res) {
    auto v = body_object(req, res);
    if (!v) return;
    auto path = shell::link_path(v->value("url", std::string()));
    if (!path) return send_error(res, 400, "not a link of the program's scheme");
    links_.put(*path);
    actions_->emit("link", *path);
    actions_->show_window();
    send_json(res, *path);
  });
  // The window's close button: what the close policy does with it.
  http_.Post("/__test/close", [this](const httplib::Request&, httplib::Response& res) {
    switch (shell::close_step(app_.service.get())) {
      case shell::CloseStep::Quit:
        app_.service->stop();
        actions_->exit(0);
        return send_json(res, "quit");
      case shell::CloseStep::HideToTray:
        actions_->hide_window();
        return send_json(res, "tray");
      case shell::CloseStep::AskPage:
        actions_->emit("close_requested", nullptr);
        return send_json(res, "ask");
    }
  });
  // A file in the client folder: {path, content} (text) or {path, base64};
  // reading answers {exists, base64, text}.
  http_.Post("/__test/client_file", [this](const httplib::Request& req, httplib::Response& res) {
    auto v = body_object(req, res);
    if (!v) return;
    auto path = inside(client_->dir(), v->value("path", std::string()));
    if (!path) return send_error(res, 400, "a relative path inside the client folder is needed");
    std::optional<std::string> bytes = text_of(*v, "content");
    if (!bytes)
      if (auto b = text_of(*v, "base64")) bytes = update::base64_decode(*b);
    if (!bytes) return send_error(res, 400, "content or base64 is needed");
    try {
      client_->write(path->lexically_relative(client_->dir()).string(), *bytes);
    } catch (const std::exception& e) {
      return send_error(res, 500, e.what());
    }
    send_json(res, path->string());
  });
  http_.Get("/__test/client_file", [this](const httplib::Request& req, httplib::Response& res) {
    auto path = inside(client_->dir(), req.get_param_value("path"));
    if (!path) return send_error(res, 400, "a relative path inside the client folder is needed");
    json::Value v = json::Value::object();
    std::error_code ec;
    v["exists"] = std::filesystem::is_regular_file(*path, ec);
    if (v["exists"].get<bool>()) {
      const std::string bytes = client_->read(path->lexically_relative(client_->dir()).string());
      v["base64"] = update::base64_encode(bytes);
      v["text"] = text::is_valid_utf8(bytes) ? json::Value(bytes) : json::Value(nullptr);
    }
    send_json(res, v);
  });
  // Whether the game client counts as running, for the work line's probe.
  http_.Post("/__test/client_running", [this](const httplib::Request& req, httplib::Response& res) {
    auto v = body_object(req, res);
    if (!v) return;
    client_running_ = v->value("running", false);
    send_json(res, nullptr);
  });
  http_.Post("/__test/stop", [this](const httplib::Request&, httplib::Response& res) {
    send_json(res, nullptr);
    // After this answer is on its way.
    std::thread([this] { stop(); }).detach();
  });
}

void Host::stop() {
  std::call_once(stopping_, [this] {
    service_->stop();
    // The work line ends after its Stop; its folders go only after that.
    for (int i = 0; i < 600 && !line_->closed(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hub_.stop();
    http_.stop();
  });
}

int Host::run() {
  if (!start_everything()) return 1;
  routes();
  port_ = http_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    std::cerr << "the host cannot listen\n";
    return 1;
  }
  origin_ = "http://127.0.0.1:" + std::to_string(port_);
  http_.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // The test runner holds our standard input: when it goes, so do we.
  // (Read below stdio: a reader blocked in stdio would hold the lock that
  // flushing the streams at the end takes.)
  std::thread([this] {
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    stop();
  }).detach();
  std::cout << "listening on " << origin_ << std::endl;
  http_.listen_after_bind();
  // The devserver is not stopped: the service is, and with it every request
  // to it, but its connections stay open to the end, and a stop would wait out
  // the server's idle time (five seconds) for each. Detached threads (the
  // commands' pool, the event streams) may still run: the folders go (or
  // stay as the world), then the process ends without destructors.
  if (world_) leave_world(*world_, scratch_->dir(), client_->dir());
  client_.reset();
  scratch_.reset();
  platform::end_process(0);
}

}  // namespace

}  // namespace orvel::page_host

int main() {
  auto* host = new orvel::page_host::Host();
  return host->run();
}
