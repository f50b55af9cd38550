/*
 * Turns server and engine failures into the code-and-detail pair the page reads: error_text hands
 * a server error on to api_error_to_ui and words a core error itself, and ui_error_to_value gives
 * the pair its JSON form.
 */
#include "service/ui_error.hpp"

#include <variant>

namespace orvel::service {

json::Value ui_error_to_value(const UiError& error) {
  json::Value v = json::Value::object();
  v["code"] = error.code;
  v["detail"] = error.detail;
  return v;
}

UiError api_error_to_ui(const api::ApiError& error) {
  switch (error.kind) {
    case api::ApiError::Kind::Http:
      return {error.code, error.detail};
    case api::ApiError::Kind::Network:
      return {error.timed_out ? "timeout" : "network", error.message};
    case api::ApiError::Kind::Decode:
      return {"decode", error.message};
  }
  return {"network", error.message};
}

UiError error_text(const engine::EngineError& error) {
  if (const auto* api = std::get_if<api::ApiError>(&error)) return api_error_to_ui(*api);
  // std::get throws on any other alternative, so a type added to EngineError needs its own branch
  // above.
  const auto& core = std::get<client::CoreError>(error);
  if (core.kind == client::CoreError::Kind::ClientRunning) return {"client_running", ""};
  // The page words the numbers itself: "<files>/<fit>".
  if (core.kind == client::CoreError::Kind::TooManyFiles)
    return {"too_many_files", std::to_string(core.files) + "/" + std::to_string(core.fit)};
  return {"local", core.text()};
}

}  // namespace orvel::service
