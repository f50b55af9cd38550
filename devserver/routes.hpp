#pragma once
// The route table: every endpoint of the API root "/api/v1/" with the
// handler that answers it. Handlers run with the state's mutex held.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json/object.hpp"
#include "devserver/http.hpp"
#include "devserver/state.hpp"

namespace orvel::devserver {

struct Ctx {
  Store& store;
  Request& req;
  json::Value* account = nullptr;  // set for routes that need sign-in
  std::int64_t device = 0;
  json::Value body;      // the request's JSON object, for routes that take one
  bool changed = false;  // set when the state must be saved
};

struct Route {
  std::string method;
  std::string pattern;  // below the API root; "{}" stands for one path segment
  bool signed_in = true;
  bool json_body = true;  // POST/PUT bodies must be one JSON object
  std::function<Reply(Ctx&)> handle;
};

using Routes = std::vector<Route>;

void add_account_routes(Routes& routes);
void add_profile_routes(Routes& routes);
void add_line_routes(Routes& routes);
void add_blob_routes(Routes& routes);
void add_market_routes(Routes& routes);

// Shared by the route modules.
Reply bad_request(std::string_view detail);
// {"ok": true}: the answer of a request that only changes state.
Reply ok();
Reply not_found(std::string_view detail);
json::Value& device_of(Ctx& c);
std::string device_name(Ctx& c);
// A path a client folder can hold: the client's own rule (a category, and
// the path rule under it), so the server refuses what a client never sends.
bool is_client_file_path(std::string_view path);
// A signed 64-bit integer written in decimal, as ids stand in paths.
std::optional<std::int64_t> parse_id(std::string_view text);
bool is_channel(std::string_view word);
// Screenshot space of an account, as the "shots" member of the account record.
json::Value shots_record(Store& store, const json::Value& account);
// Whether a JSON array holds this text.
bool holds_text(const json::Value& list, std::string_view text);

// For the "…/blobs/{digest}" routes: the refusal when the path's digest is not
// 64 lower-case hex characters or the file store is down, else none.
std::optional<Reply> refuse_blob_request(Ctx& c);
Reply unavailable();
// A stored content as a download (gzipped when the client accepts it).
Reply content_reply(std::shared_ptr<const std::string> bytes);
// Uploaded bytes that do not hash to the path's digest.
Reply digest_mismatch();

}  // namespace orvel::devserver
