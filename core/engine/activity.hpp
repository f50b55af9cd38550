#pragma once
// Upload progress of one pass, as the page shows it.
#include <cstdint>
#include <string>

#include "core/json/value.hpp"

namespace orvel::engine {

struct Activity {
  std::string what;         // "files" (version contents) or "shots" (screenshots)
  std::uint64_t done = 0;   // contents uploaded so far in this pass
  std::uint64_t total = 0;  // contents to upload in this pass
  std::uint64_t bytes = 0;  // bytes uploaded so far in this pass
};

// {"what", "done", "total", "bytes"}.
json::Value activity_to_json(const Activity& activity);

}  // namespace orvel::engine
