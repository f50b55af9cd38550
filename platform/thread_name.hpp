#pragma once
#include <string_view>

namespace orvel::platform {

// Names the calling thread as tools (top, gdb, /proc) show it; at most 15
// bytes are kept. A refusal is ignored.
void set_thread_name(std::string_view name);

}  // namespace orvel::platform
