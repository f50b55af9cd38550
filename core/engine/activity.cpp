/*
 * Turns an upload pass's progress into a JSON object with one member per field.
 */
#include "core/engine/activity.hpp"

namespace orvel::engine {

json::Value activity_to_json(const Activity& a) {
  json::Value out = json::Value::object();
  out["what"] = a.what;
  out["done"] = a.done;
  out["total"] = a.total;
  out["bytes"] = a.bytes;
  return out;
}

}  // namespace orvel::engine
