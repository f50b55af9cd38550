#pragma once
// The error every page command fails with, and the error of a channel in the
// status: a short code the page maps to its own text, and a detail.
#include <string>

#include "core/api/api_error.hpp"
#include "core/engine/engine_error.hpp"
#include "core/json/value.hpp"

namespace orvel::service {

struct UiError {
  std::string code;
  std::string detail;

  friend bool operator==(const UiError&, const UiError&) = default;
};

// {"code", "detail"}.
json::Value ui_error_to_value(const UiError& error);

// An HTTP error keeps the server's code and detail (the status is dropped);
// a network failure is "network", or "timeout" when the server took the
// request and did not answer in time; an unreadable reply "decode"; each
// with its message.
UiError api_error_to_ui(const api::ApiError& error);

// Server errors as api_error_to_ui; the core error saying the client is open
// is "client_running" with no detail; a version with more files than its
// reply can carry is "too_many_files" with the detail "<files>/<fit>"; any
// other core error is "local" with its message.
UiError error_text(const engine::EngineError& error);

}  // namespace orvel::service
