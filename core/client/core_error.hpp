#pragma once
// The one failure value of the client-file and options operations. Callers
// read only its text, and tell ClientRunning apart.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace orvel::client {

struct CoreError {
  enum class Kind { Io, Json, Mismatch, OutsideClient, ClientRunning, Message, TooManyFiles };

  Kind kind = Kind::Message;
  std::filesystem::path io_path;  // Io only
  std::string path;               // Json, Mismatch, OutsideClient: the text as given
  std::string source;    // Io: the system's description; Json: the reader's; Message: the text
  std::error_code code;  // Io: the system's error
  // TooManyFiles: the files of the version refused, and how many one version holds.
  std::uint64_t files = 0, fit = 0;

  static CoreError io(std::filesystem::path path, std::error_code error);
  static CoreError json(std::string path, std::string reader_message);
  static CoreError mismatch(std::string relative_path);
  static CoreError outside_client(std::string relative_path);
  static CoreError client_running();
  static CoreError message(std::string text);
  // A version whose reply, file list and all, the server could not send
  // within the JSON reply limit, so that no computer could read it back.
  static CoreError too_many_files(std::uint64_t files, std::uint64_t fit);

  // The Portuguese sentence the user sees.
  std::string text() const;
};

}  // namespace orvel::client
