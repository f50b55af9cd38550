/*
 * Compares two JSON values by content, walking arrays and objects recursively. Each value is first
 * sorted into a kind, and values of different kinds are unequal at once, so the switch reads both
 * sides as the same type.
 */
#include "core/json/equal.hpp"

#include <cstdint>

#include "core/json/object.hpp"

namespace orvel::json {
namespace {

enum class Kind { Null, Boolean, NonNegative, Negative, Float, String, Array, Object, Other };

Kind kind_of(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return Kind::Null;
    case Value::value_t::boolean:
      return Kind::Boolean;
    case Value::value_t::number_unsigned:
      return Kind::NonNegative;
    case Value::value_t::number_integer:
      // An integer's sign decides, not its storage: 5 held as signed equals 5 held as unsigned,
      // while 5.0 is a Float and equals neither.
      return v.get<std::int64_t>() < 0 ? Kind::Negative : Kind::NonNegative;
    case Value::value_t::number_float:
      return Kind::Float;
    case Value::value_t::string:
      return Kind::String;
    case Value::value_t::array:
      return Kind::Array;
    case Value::value_t::object:
      return Kind::Object;
    default:
      return Kind::Other;
  }
}

}  // namespace

bool json_equal(const Value& a, const Value& b) {
  Kind ka = kind_of(a);
  if (ka != kind_of(b)) return false;
  switch (ka) {
    case Kind::Null:
      return true;
    case Kind::Boolean:
      return a.get<bool>() == b.get<bool>();
    case Kind::NonNegative:
      // A signed value of this kind is at least 0, so reading it as unsigned keeps it unchanged.
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case Kind::Negative:
      return a.get<std::int64_t>() == b.get<std::int64_t>();
    case Kind::Float:
      return a.get<double>() == b.get<double>();
    case Kind::String:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Kind::Array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!json_equal(a[i], b[i])) return false;
      return true;
    }
    case Kind::Object: {
      // With equal sizes and distinct keys, finding each member of `a` in `b` is enough; member
      // order does not count, unlike element order in arrays.
      if (a.size() != b.size()) return false;
      const MemberIndex other(b);
      for (const auto& [key, member] : a.items()) {
        const Value* match = other.find(key);
        if (!match || !json_equal(member, *match)) return false;
      }
      return true;
    }
    case Kind::Other:
      // Values of the remaining types are unequal even to themselves.
      return false;
  }
  return false;
}

}  // namespace orvel::json
