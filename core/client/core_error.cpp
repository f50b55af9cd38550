/*
 * Builds the failure values of the client operations and turns them into the sentence shown to the
 * user. Each factory starts from a default CoreError and sets the kind together with the fields
 * that belong to it. text() then picks the sentence by kind, so a new kind needs a case there as
 * well as a factory.
 */
#include "core/client/core_error.hpp"

#include "core/text/text.hpp"

namespace orvel::client {

CoreError CoreError::io(std::filesystem::path path, std::error_code error) {
  CoreError e;
  e.kind = Kind::Io;
  e.io_path = std::move(path);
  // The description is kept as text because text() prints it; the code itself is not part of the
  // sentence.
  e.source = error.message();
  e.code = error;
  return e;
}

CoreError CoreError::json(std::string path, std::string reader_message) {
  CoreError e;
  e.kind = Kind::Json;
  e.path = std::move(path);
  e.source = std::move(reader_message);
  return e;
}

CoreError CoreError::mismatch(std::string relative_path) {
  CoreError e;
  e.kind = Kind::Mismatch;
  e.path = std::move(relative_path);
  return e;
}

CoreError CoreError::outside_client(std::string relative_path) {
  CoreError e;
  e.kind = Kind::OutsideClient;
  e.path = std::move(relative_path);
  return e;
}

CoreError CoreError::client_running() {
  CoreError e;
  e.kind = Kind::ClientRunning;
  return e;
}

CoreError CoreError::message(std::string text) {
  CoreError e;
  e.kind = Kind::Message;
  e.source = std::move(text);
  return e;
}

CoreError CoreError::too_many_files(std::uint64_t files, std::uint64_t fit) {
  CoreError e;
  e.kind = Kind::TooManyFiles;
  e.files = files;
  e.fit = fit;
  return e;
}

std::string CoreError::text() const {
  switch (kind) {
    // A path's bytes need not be UTF-8; show what has no text form as U+FFFD.
    case Kind::Io:
      return text::lossy_utf8(io_path.native()) + ": " + source;
    case Kind::Json:
      return path + ": JSON inválido: " + source;
    case Kind::Mismatch:
      return path + ": o conteúdo não confere com o backup";
    case Kind::OutsideClient:
      return path + ": caminho fora da pasta do cliente";
    case Kind::ClientRunning:
      return "o cliente do Orvel está aberto";
    case Kind::Message:
      return source;
    case Kind::TooManyFiles:
      // With files 1200 and fit 1000, the sentence names 1200 first and 1000 as the limit.
      return "a versão teria " + std::to_string(files) + " arquivos, e cabem no máximo " +
             std::to_string(fit) + " em uma";
  }
  // Only a value outside the enumeration gets here, as every case above returns.
  return source;
}

}  // namespace orvel::client
