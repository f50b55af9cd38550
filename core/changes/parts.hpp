#pragma once
// The kinds of settings an account backs up. A set of parts is held as bits
// so it always iterates in declared order.
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/client/entry.hpp"
#include "core/json/access.hpp"

namespace orvel::changes {

enum class Part { Hotkeys, Options, Characters, Minimap, Screenshots };

inline constexpr std::string_view kPartWords[] = {"hotkeys", "options", "characters", "minimap", "screenshots"};
inline constexpr Part kAllParts[] = {Part::Hotkeys, Part::Options, Part::Characters, Part::Minimap, Part::Screenshots};

constexpr std::string_view part_word(Part p) { return kPartWords[static_cast<int>(p)]; }

class PartSet {
 public:
  PartSet() = default;
  PartSet(std::initializer_list<Part> parts) {
    for (Part p : parts) insert(p);
  }
  void insert(Part p) { bits_ |= bit(p); }
  void erase(Part p) { bits_ &= static_cast<std::uint8_t>(~bit(p)); }
  bool contains(Part p) const { return bits_ & bit(p); }
  bool empty() const { return bits_ == 0; }
  // The parts in declared order.
  std::vector<Part> list() const;
  friend bool operator==(PartSet, PartSet) = default;

 private:
  static std::uint8_t bit(Part p) { return static_cast<std::uint8_t>(1u << static_cast<int>(p)); }
  std::uint8_t bits_ = 0;
};

// Every part but screenshots.
PartSet default_parts();

// Options are covered by hotkeys or options; the other categories by the part
// of the same name.
bool category_chosen(PartSet parts, client::Category category);

json::Read<Part> read_part(const json::Value& v);
// A JSON array; repeats count once, order does not matter.
json::Read<PartSet> read_part_set(const json::Value& v);
// A JSON array read in its own order (a command's "parts" argument).
json::Read<std::vector<Part>> read_part_list(const json::Value& v);

json::Value part_to_json(Part p);
json::Value part_set_to_json(PartSet parts);

}  // namespace orvel::changes
