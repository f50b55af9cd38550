#pragma once
// Helpers for tests that run the client against scripted devserver replies.
#include <strings.h>

#include <string>
#include <utility>
#include <vector>

#include "core/api/api_error.hpp"
#include "devserver/server.hpp"

namespace orvel::api::test_support {

using devserver::Scripted;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Built field by field: designated initialisers would have to name every member.
inline Scripted reply(int status, std::string body = {}, HeaderList headers = {}) {
  Scripted s;
  s.status = status;
  s.body = std::move(body);
  s.headers = std::move(headers);
  return s;
}
inline Scripted gzipped(Scripted s) {
  s.gzip = true;
  return s;
}
inline Scripted delayed(Scripted s, int ms) {
  s.delay = std::chrono::milliseconds(ms);
  return s;
}
inline Scripted once(Scripted s) {
  s.once = true;
  return s;
}

inline std::string header(const devserver::Recorded& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k.size() == name.size() && strncasecmp(k.c_str(), name.data(), name.size()) == 0) return v;
  return "(none)";
}

// A failure's fields in one line, so a table row can name them all.
inline std::string describe(const ApiError& e) {
  switch (e.kind) {
    case ApiError::Kind::Http:
      return "Http " + e.code + "|" + e.detail + "|" + std::to_string(e.status);
    case ApiError::Kind::Network:
      return (e.timed_out ? "Timeout " : "Network ") + e.message;
    case ApiError::Kind::Decode:
      return "Decode " + e.message;
  }
  return "";
}

}  // namespace orvel::api::test_support
