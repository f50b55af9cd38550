#pragma once
// Names the calling thread as tools (top, gdb, /proc) show it.
#include <string_view>

namespace orvel::platform {

// The kernel keeps at most 15 bytes; longer names are cut.
void set_thread_name(std::string_view name);

}  // namespace orvel::platform
