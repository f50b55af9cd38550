#pragma once
// What a route sees of a request and gives back, apart from the HTTP library.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"

namespace orvel::devserver {

struct Request {
  std::string method;
  std::string path;   // raw, without the query
  std::string query;  // raw, without '?'
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::vector<std::string> params;  // the {} parts of the matched route, percent-decoded

  // First header of that name (case-insensitive), or empty.
  std::string header(std::string_view name) const;
  // Decoded query member, or none when absent.
  std::optional<std::string> query_value(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Blob content, shared with the store so it is copied outside the lock;
  // compressed when `gzip` is set and the request accepts gzip.
  std::shared_ptr<const std::string> bytes;
  bool gzip = false;
};

Reply json_reply(const json::Value& v, int status = 200);
// {"error": code, "detail": detail}
Reply error_reply(int status, std::string_view code, std::string_view detail);

std::string percent_decode(std::string_view text, bool plus_is_space);

}  // namespace orvel::devserver
