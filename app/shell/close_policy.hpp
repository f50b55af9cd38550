#pragma once
// What closing the window and the tray's pause item do.
#include <string_view>

#include "app/shell/ports.hpp"

namespace orvel::shell {

enum class CloseStep {
  Quit,        // Stop to the work line, then the process ends with 0
  HideToTray,  // the backups go on from the tray
  AskPage,     // the event "close_requested"; the window stays until the page answers
};

// By the stored close policy: exactly "quit" or "tray"; anything else asks.
// Without a service the page is asked.
CloseStep close_step(ServicePort* service);

// The tray's pause item: pauses when running, resumes when paused. Gives the
// new paused value, whose text the item then shows.
bool toggle_pause(ServicePort* service);

}  // namespace orvel::shell
