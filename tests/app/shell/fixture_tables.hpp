#pragma once
// The fixture page and icons, embedded by the same build step as the program's.
#include "app/shell/page_table.hpp"

namespace orvel::shell {

const PageTable& fixture_pages();
const PageTable& fixture_icons();

}  // namespace orvel::shell
