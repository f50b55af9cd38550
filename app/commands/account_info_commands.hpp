#pragma once
// The account record and the account's devices.
#include <cstdint>

#include "app/commands/answer.hpp"
#include "service/service.hpp"

namespace orvel::commands {

Result me_body(service::Service& service);
// The bare list of devices.
Result devices_body(service::Service& service);
Result revoke_device_body(service::Service& service, std::int64_t id);

}  // namespace orvel::commands
