#pragma once
// The failure of every server call.
#include <cstdint>
#include <string>
#include <variant>

namespace orvel::api {

struct ApiError {
  enum class Kind {
    Http,     // the server answered outside 200-299 (code, detail, status)
    Network,  // no usable reply (message)
    Decode,   // a reply that is not what the call expects (message)
  };

  Kind kind = Kind::Network;
  std::string code;
  std::string detail;
  std::uint16_t status = 0;
  std::string message;
  // A network failure in which the server took the request and gave no
  // answer in time: it is there and not answering.
  bool timed_out = false;

  static ApiError http(std::string code, std::string detail, std::uint16_t status);
  static ApiError network(std::string message);
  static ApiError timeout(std::string message);  // Network, timed out
  static ApiError decode(std::string message);

  // "name_taken (HTTP 409)", "rede: …", "resposta inesperada: …"
  std::string text() const;
};

// A download addressed by its SHA-256 whose content came and is not the one
// the digest names: cut or changed on its way, or stored wrong.
struct NotTheContent {};

// The failure of such a download: the exchange's own, or that one. A caller
// tells the two apart, so that a content that does not match is never taken
// for a lost connection.
using AddressedError = std::variant<ApiError, NotTheContent>;

// The exchange's failure as ApiError::text gives it; a fixed text for the
// other.
std::string addressed_error_text(const AddressedError& error);

}  // namespace orvel::api
