#pragma once
// The failure of an engine operation: the core or server error of the step
// that failed, unchanged, so the service can tell them apart.
#include <expected>
#include <string>
#include <variant>

#include "core/api/api_error.hpp"
#include "core/client/core_error.hpp"

namespace orvel::engine {

using EngineError = std::variant<client::CoreError, api::ApiError>;

template <class T>
using EngineResult = std::expected<T, EngineError>;

// The error's own display text.
inline std::string engine_error_text(const EngineError& e) {
  return std::visit([](const auto& x) { return x.text(); }, e);
}

inline std::unexpected<EngineError> fail(client::CoreError e) {
  return std::unexpected<EngineError>(std::move(e));
}
inline std::unexpected<EngineError> fail(api::ApiError e) {
  return std::unexpected<EngineError>(std::move(e));
}

// A download addressed by its digest that failed: the exchange's error as it
// is; a content that is not the one the digest names as the mismatch of the
// client path it was fetched for, never as a lost connection.
inline std::unexpected<EngineError> fail(api::AddressedError e, std::string path) {
  if (auto* exchange = std::get_if<api::ApiError>(&e)) return fail(std::move(*exchange));
  return fail(client::CoreError::mismatch(std::move(path)));
}

}  // namespace orvel::engine
