#pragma once
// This process's own id.

namespace orvel::platform {

long current_process_id();

}  // namespace orvel::platform
