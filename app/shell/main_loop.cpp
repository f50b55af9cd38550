#include "app/shell/main_loop.hpp"

#include <glib.h>

namespace orvel::shell {

void post_to_main_loop(std::function<void()> work) {
  // Always queued, never run in place: g_main_context_invoke would run the
  // work on the calling thread while no loop owns the context (before the
  // loop starts).
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace orvel::shell
