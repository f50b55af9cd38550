#include "core/client/machine_id.hpp"

#include <system_error>

#include "core/client/sha256.hpp"
#include "core/text/text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/clock.hpp"
#include "platform/file_layer.hpp"
#include "platform/file_read.hpp"
#include "platform/machine_guid.hpp"
#include "platform/process_id.hpp"

namespace orvel::client {
namespace {

// Shorter texts are too weak to tell computers apart.
constexpr std::size_t kMinSystemId = 8;
constexpr std::size_t kMinStoredId = 16;
// What this program writes there is 32 bytes.
constexpr std::size_t kMaxStoredBytes = 4096;

std::optional<std::string> stored_id(const std::filesystem::path& file) {
  auto bytes = platform::read_file(file, kMaxStoredBytes);
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  auto trimmed = text::trim(*bytes);
  if (trimmed.size() < kMinStoredId) return std::nullopt;
  return trimmed;
}

std::string new_id(const std::filesystem::path& data_dir) {
  std::string seed = std::to_string(platform::system_clock().unix_nanos()) + ":" +
                     std::to_string(platform::current_process_id()) + ":" +
                     text::lossy_utf8(data_dir.native());
  std::string id = sha256_hex(seed).substr(0, 32);
  // Failing to keep it only means the next start makes another one. The
  // folder is private: the token file lives there too.
  if (platform::make_dirs(data_dir, 0700))
    (void)platform::write_file_atomic(data_dir / "machine-id", id);
  return id;
}

}  // namespace

std::string machine_id_from(const std::optional<std::string>& system_id,
                            const std::filesystem::path& data_dir) {
  std::string base;
  if (system_id) {
    auto text = text::lossy_utf8(*system_id);
    if (text.size() >= kMinSystemId) base = std::move(text);
  }
  if (base.empty()) {
    auto file = data_dir / "machine-id";
    if (auto stored = stored_id(file)) {
      base = std::move(*stored);
    } else {
      base = new_id(data_dir);
    }
  }
  return sha256_hex("orvelbackup-machine:" + base);
}

std::string machine_id(const std::filesystem::path& data_dir) {
  return machine_id_from(platform::machine_guid(), data_dir);
}

}  // namespace orvel::client
