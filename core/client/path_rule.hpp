#pragma once
// The one rule for a relative path that comes from outside (the server, a
// market item, another computer of the account, the page) before it is
// joined to a folder on disk.
#include <string_view>

namespace orvel::client {

// '/'-separated and not absolute; every component non-empty and neither "."
// nor ".."; no '\\' (a separator elsewhere), no ':' (a drive or a stream
// name elsewhere) and no NUL (the system would cut the name there).
bool is_safe_relative_path(std::string_view path);

}  // namespace orvel::client
