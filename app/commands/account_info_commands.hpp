#pragma once
// The account record and the account's devices.
#include <cstdint>

#include "app/commands/frame.hpp"

namespace orvel::commands {

ApiResult me_body(const SignedInCall& call);
// The bare list of devices.
ApiResult devices_body(const SignedInCall& call);
ApiResult revoke_device_body(const SignedInCall& call, std::int64_t id);

}  // namespace orvel::commands
