/*
 * Builds the failure values and turns them into text for display. Each factory fills only the
 * fields its kind uses and leaves the others at their defaults, so status stays 0 unless the
 * server answered.
 */
#include "core/api/api_error.hpp"

namespace orvel::api {

ApiError ApiError::http(std::string code, std::string detail, std::uint16_t status) {
  ApiError e;
  e.kind = Kind::Http;
  e.code = std::move(code);
  e.detail = std::move(detail);
  e.status = status;
  return e;
}

ApiError ApiError::network(std::string message) {
  ApiError e;
  e.kind = Kind::Network;
  e.message = std::move(message);
  return e;
}

// Built on network(), so code that looks only at the kind, text() included, treats it as any lost
// connection.
ApiError ApiError::timeout(std::string message) {
  ApiError e = network(std::move(message));
  e.timed_out = true;
  return e;
}

ApiError ApiError::decode(std::string message) {
  ApiError e;
  e.kind = Kind::Decode;
  e.message = std::move(message);
  return e;
}

std::string ApiError::text() const {
  switch (kind) {
    case Kind::Http:
      return code + " (HTTP " + std::to_string(status) + ")";
    case Kind::Network:
      return "rede: " + message;
    case Kind::Decode:
      return "resposta inesperada: " + message;
  }
  // Reached only if kind holds none of the three enumerators.
  return message;
}

std::string addressed_error_text(const AddressedError& error) {
  if (const auto* api = std::get_if<ApiError>(&error)) return api->text();
  return "o conteúdo recebido não confere com o seu SHA-256";
}

}  // namespace orvel::api
