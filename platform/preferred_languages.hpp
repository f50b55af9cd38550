#pragma once
// The user's preferred interface language, as the locale variables give it.
#include <optional>
#include <string>

namespace orvel::platform {

// The first of LANGUAGE (its first ':'-separated entry), LC_ALL, LC_MESSAGES
// and LANG that is set and not empty, with any ".codeset" and "@modifier"
// removed and '_' written as '-' (pt_BR.UTF-8 gives pt-BR). None when none is
// set.
std::optional<std::string> first_preferred_language();

}  // namespace orvel::platform
