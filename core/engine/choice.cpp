#include "core/engine/choice.hpp"

namespace orvel::engine {

// Not built yet: a run that needs it fails instead of claiming a choice.
EngineResult<Outcome> apply_choice(const LineContext&, bool) {
  return fail(client::CoreError::message("escolher um lado ainda não está disponível"));
}

}  // namespace orvel::engine
