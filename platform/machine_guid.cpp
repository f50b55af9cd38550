#include "platform/machine_guid.hpp"

#include <unistd.h>

#include "platform/atomic_file.hpp"

namespace orvel::platform {

std::optional<std::string> machine_guid() {
  static const std::filesystem::path kCandidates[] = {"/etc/machine-id",
                                                      "/var/lib/dbus/machine-id"};
  return machine_guid(kCandidates);
}

std::optional<std::string> machine_guid(std::span<const std::filesystem::path> candidates) {
  for (const auto& path : candidates) {
    auto text = read_file(path);
    if (!text) continue;
    if (!text->empty() && text->back() == '\n') text->pop_back();
    // An empty /etc/machine-id (a fresh image before first boot) says nothing.
    if (text->empty()) continue;
    return std::move(*text);
  }
  return std::nullopt;
}

long current_process_id() { return static_cast<long>(::getpid()); }

}  // namespace orvel::platform
