#pragma once
// The failure of every server call.
#include <cstdint>
#include <string>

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

  static ApiError http(std::string code, std::string detail, std::uint16_t status);
  static ApiError network(std::string message);
  static ApiError decode(std::string message);

  // "name_taken (HTTP 409)", "rede: …", "resposta inesperada: …"
  std::string text() const;
};

}  // namespace orvel::api
