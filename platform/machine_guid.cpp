#include "platform/machine_guid.hpp"

#include "platform/file_read.hpp"

namespace orvel::platform {
namespace {

// A machine id is 33 bytes; anything far longer is not one.
constexpr std::size_t kMaxIdBytes = 4096;

}  // namespace

std::optional<std::string> machine_guid() {
  static const std::filesystem::path kCandidates[] = {"/etc/machine-id",
                                                      "/var/lib/dbus/machine-id"};
  return machine_guid(kCandidates);
}

std::optional<std::string> machine_guid(std::span<const std::filesystem::path> candidates) {
  for (const auto& path : candidates) {
    auto text = read_file(path, kMaxIdBytes);
    if (!text) continue;
    if (!text->empty() && text->back() == '\n') text->pop_back();
    // An empty /etc/machine-id (a fresh image before first boot) says nothing.
    if (text->empty()) continue;
    return std::move(*text);
  }
  return std::nullopt;
}

}  // namespace orvel::platform
