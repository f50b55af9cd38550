/*
 * Takes the first locale variable that yields a usable name and reshapes it into a language tag:
 * "de_AT.UTF-8:en" is cut to "de_AT.UTF-8", then "de_AT", and becomes "de-AT".
 */
#include "platform/preferred_languages.hpp"

#include "platform/environment.hpp"

namespace orvel::platform {

std::optional<std::string> first_preferred_language() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = env(name);
    if (!v) continue;
    std::string tag = v->substr(0, v->find(':'));
    tag = tag.substr(0, tag.find_first_of(".@"));
    // A value such as ":en" or ".UTF-8" leaves nothing, so the next variable is tried.
    if (tag.empty()) continue;
    for (auto& c : tag)
      if (c == '_') c = '-';
    return tag;
  }
  return std::nullopt;
}

}  // namespace orvel::platform
