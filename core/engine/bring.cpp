#include "core/engine/bring.hpp"

namespace orvel::engine {

// Not built yet: a run that needs it fails instead of claiming a bring.
EngineResult<client::Journal> bring_version(const LineContext&, const api::Version&, bool) {
  return fail(client::CoreError::message("trazer versões ainda não está disponível"));
}

}  // namespace orvel::engine
