#pragma once
#include "core/json/value.hpp"

namespace orvel::json {

// Non-negative integers, negative integers and floats are three kinds
// (1 != 1.0); objects are equal whatever their member order; arrays in order.
bool json_equal(const Value& a, const Value& b);

}  // namespace orvel::json
