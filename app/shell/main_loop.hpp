#pragma once
// Handing work to the main loop (GLib's default context) from any thread.
#include <functional>

namespace orvel::shell {

void post_to_main_loop(std::function<void()> work);

}  // namespace orvel::shell
