#pragma once
// The one JSON value type of the program: member order is kept as read,
// inserted and written. Never compare two of these with `==` (use json_equal)
// and never write one with dump() (use write.hpp).
#include <nlohmann/json.hpp>
#include <string>

namespace orvel::json {

using Value = nlohmann::ordered_json;

// A reader's description of why a text or a value was refused.
struct Error {
  std::string message;
};

}  // namespace orvel::json
