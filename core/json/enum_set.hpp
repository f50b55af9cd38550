#pragma once
// A set of a small enumeration held as bits, so it always iterates in the
// enumeration's declared order whatever order its members were added in.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace orvel::json {

// `All` lists every value in declared order.
template <class E, const auto& All>
class EnumSet {
 public:
  EnumSet() = default;
  EnumSet(std::initializer_list<E> values) {
    for (E v : values) insert(v);
  }
  void insert(E v) { bits_ |= bit(v); }
  void erase(E v) { bits_ &= static_cast<std::uint32_t>(~bit(v)); }
  bool contains(E v) const { return bits_ & bit(v); }
  bool empty() const { return bits_ == 0; }
  std::vector<E> list() const {
    std::vector<E> out;
    for (E v : All)
      if (contains(v)) out.push_back(v);
    return out;
  }
  friend bool operator==(EnumSet, EnumSet) = default;

 private:
  static std::uint32_t bit(E v) { return 1u << static_cast<int>(v); }
  std::uint32_t bits_ = 0;
};

}  // namespace orvel::json
