/*
 * Returns getpid as a long, which keeps pid_t out of the header.
 */
#include "platform/process_id.hpp"

#include <unistd.h>

namespace orvel::platform {

long current_process_id() { return static_cast<long>(::getpid()); }

}  // namespace orvel::platform
