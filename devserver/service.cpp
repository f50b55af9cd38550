/*
 * Takes one parsed request to the route that serves it and turns failures into error replies. The
 * constructor fills the route table and splits its patterns once; handle() then calls dispatch(),
 * which matches the path, checks the token, parses the body and runs the handler. The store's
 * mutex is held from the token check until the handler is done, and a save is requested only after
 * it is released.
 */
#include "devserver/service.hpp"

#include <algorithm>
#include <charconv>
#include <exception>

#include "core/client/sha256.hpp"
#include "core/json/parse.hpp"
#include "devserver/gzip.hpp"
#include "devserver/routes.hpp"
#include "devserver/secrets.hpp"

namespace orvel::devserver {

namespace {
constexpr std::string_view kRoot = "/api/v1/";

std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Empty segments are kept: "a/" gives "a" and "", so a trailing slash does not match a pattern
  // written without one.
  for (std::size_t i = 0; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') {
      out.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

bool match(const std::vector<std::string>& pattern, const std::vector<std::string>& path,
           std::vector<std::string>& params) {
  if (pattern.size() != path.size()) return false;
  params.clear();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // "{}" takes exactly one segment: pattern "x/{}" on "x/7" gives the parameter "7". Decoding
    // comes after the split, so an encoded slash stays inside its parameter.
    if (pattern[i] == "{}")
      params.push_back(percent_decode(path[i], false));
    else if (pattern[i] != path[i])
      return false;
  }
  return true;
}
}  // namespace

struct Service::Impl {
  Store store;
  Routes routes;
  // patterns[i] is the split form of routes[i]; the two must keep the same order and length.
  std::vector<std::vector<std::string>> patterns;

  explicit Impl(const Options& options) : store(options.data_dir) {
    // A page of none would leave a client asking for the same page forever.
    store.versions_page = std::max<std::size_t>(options.versions_page, 1);
    store.max_blob = options.max_blob;
    store.max_shot = options.max_shot;
    store.max_item = options.max_item;
    add_account_routes(routes);
    add_profile_routes(routes);
    add_line_routes(routes);
    add_blob_routes(routes);
    add_market_routes(routes);
    for (const auto& r : routes) patterns.push_back(split(r.pattern));
  }

  // Fills the signed-in account from the bearer token; false when the
  // token is missing or unknown.
  bool authenticate(Ctx& c) {
    std::string auth = c.req.header("Authorization");
    constexpr std::string_view scheme = "Bearer ";
    // The "<=" also turns away a header that holds the scheme but no token.
    if (auth.size() <= scheme.size() || auth.compare(0, scheme.size(), scheme) != 0) return false;
    const auto& tokens = store.root["tokens"];
    const auto& entry = member(tokens, secret_digest(auth.substr(scheme.size())));
    if (!entry.is_object()) return false;
    c.account = store.account(int_of(entry, "account"));
    c.device = int_of(entry, "device");
    if (!c.account) return false;
    json::Value& dev = device_of(c);
    if (!dev.is_object()) return false;
    // This does not set c.changed, so the new time alone asks for no save.
    dev["last_seen"] = store.now();
    return true;
  }

  Reply dispatch(Request& req, bool& save) {
    if (req.path.compare(0, kRoot.size(), kRoot) != 0) return not_found("no such path");
    auto parts = split(std::string_view(req.path).substr(kRoot.size()));
    bool path_known = false;
    for (std::size_t i = 0; i < routes.size(); ++i) {
      // A path that matches under another method keeps the search going, since a later route may
      // serve this one; if none does, the reply is 405 rather than 404.
      if (!match(patterns[i], parts, req.params)) continue;
      path_known = true;
      const Route& route = routes[i];
      if (route.method != req.method) continue;
      // Held until dispatch() returns, so handlers run one at a time and c.account stays valid
      // under them.
      std::lock_guard lock(store.mutex);
      Ctx c{store, req, nullptr, 0, json::Value(), false};
      if (route.signed_in && !authenticate(c))
        return error_reply(401, "unauthorized", "sign in again");
      // An empty body counts as "{}". Other methods, DELETE among them, reach the handler with
      // c.body still null.
      if (route.json_body && (req.method == "POST" || req.method == "PUT")) {
        auto body =
            json::parse(req.body.empty() ? std::string_view("{}") : std::string_view(req.body));
        if (!body || !body->is_object()) return bad_request("the body must be one JSON object");
        c.body = std::move(*body);
      }
      Reply reply = route.handle(c);
      // Early error replies and a throwing handler never get here, so they leave save false.
      save = c.changed;
      return reply;
    }
    if (path_known)
      return error_reply(405, "method_not_allowed", req.method + " is not served here");
    return not_found("no such path");
  }

  Reply handle(Request& req) {
    bool save = false;
    Reply reply;
    try {
      reply = dispatch(req, save);
    } catch (const std::exception& e) {
      // A fault in a handler answers 500 instead of taking the server down.
      return error_reply(500, "internal", e.what());
    }
    if (save) store.changed();
    return reply;
  }
};

Service::Service(const Options& options) : impl_(std::make_unique<Impl>(options)) {}
Service::~Service() = default;

Reply Service::handle(Request& request) { return impl_->handle(request); }

Store& Service::store() { return impl_->store; }

}  // namespace orvel::devserver
