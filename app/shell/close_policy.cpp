/*
 * Turns the service's stored state into the shell's next step, accepting a null service in both
 * functions.
 */
#include "app/shell/close_policy.hpp"

namespace orvel::shell {

CloseStep close_step(ServicePort* service) {
  if (!service) return CloseStep::AskPage;
  const std::string action = service->close_action();
  if (action == "quit") return CloseStep::Quit;
  if (action == "tray") return CloseStep::HideToTray;
  return CloseStep::AskPage;
}

bool toggle_pause(ServicePort* service) {
  const bool was_paused = service && service->paused();
  // Without a service nothing is stored, so every call returns true.
  if (service) service->set_paused(!was_paused);
  return !was_paused;
}

}  // namespace orvel::shell
