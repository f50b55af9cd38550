// The cycle asked for when the server answers a page call while the status
// says it could not be reached.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "service/service.hpp"

namespace orvel::service {

namespace {

bool server_unreachable(const Install& install) {
  return install.error && (install.error->code == "network" || install.error->code == "timeout");
}

}  // namespace

void Service::server_answered() {
  const std::optional<std::uint64_t> shown =
      read_status([](const ServiceState& st) -> std::optional<std::uint64_t> {
        if (!st.signed_in || st.working || st.paused) return std::nullopt;
        if (std::none_of(st.installs.begin(), st.installs.end(), server_unreachable))
          return std::nullopt;
        return st.sequence;
      });
  if (!shown) return;
  // Calls answered together ask once.
  std::uint64_t asked = caught_up_at_.load();
  if (asked == *shown || !caught_up_at_.compare_exchange_strong(asked, *shown)) return;
  save_now();
}

}  // namespace orvel::service
