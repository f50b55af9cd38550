#pragma once
// A call's answer as the page receives it: resolved or rejected, with the
// JSON text the bridge writes for it.
#include <string>
#include <utility>

#include "app/commands/answer.hpp"
#include "core/json/write.hpp"

namespace orvel::commands::testing {

struct Answer {
  bool ok = false;
  std::string json;

  Answer() = default;
  Answer(bool resolved, std::string text) : ok(resolved), json(std::move(text)) {}
  // Implicit: a reply hands the frame's answer on as it is.
  Answer(const commands::Answer& a) : ok(a.is_ok()), json(json::write(a.value)) {}
};

}  // namespace orvel::commands::testing
