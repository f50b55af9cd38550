/*
 * Decides which client data the chosen parts cover, and converts parts to and from JSON words.
 * Reading goes from single word to list to set, and the first error is passed up unchanged.
 */
#include "core/changes/parts.hpp"

namespace orvel::changes {

PartSet default_parts() { return {Part::Hotkeys, Part::Options, Part::Characters, Part::Minimap}; }

bool category_chosen(PartSet parts, client::Category category) {
  switch (category) {
    case client::Category::Options:
      // Hotkeys and options live in the same category, so either one selects it; part_key_filter
      // then separates them by top-level key.
      return parts.contains(Part::Hotkeys) || parts.contains(Part::Options);
    case client::Category::Characters:
      return parts.contains(Part::Characters);
    case client::Category::Minimap:
      return parts.contains(Part::Minimap);
    case client::Category::Screenshots:
      return parts.contains(Part::Screenshots);
  }
  return false;
}

json::Read<Part> read_part(const json::Value& v) {
  auto i = json::read_word(v, kPartWords);
  if (!i) return std::unexpected(i.error());
  // The word's index becomes the enum value, so kPartWords must keep the order of Part.
  return static_cast<Part>(*i);
}

json::Read<std::vector<Part>> read_part_list(const json::Value& v) {
  return json::read_list<Part>(v, read_part);
}

json::Read<PartSet> read_part_set(const json::Value& v) {
  auto list = read_part_list(v);
  if (!list) return std::unexpected(list.error());
  PartSet set;
  for (Part p : *list) set.insert(p);
  return set;
}

json::Value part_to_json(Part p) { return json::Value(std::string(part_word(p))); }

json::Value part_set_to_json(PartSet parts) {
  json::Value out = json::Value::array();
  for (Part p : parts.list()) out.push_back(part_to_json(p));
  return out;
}

bool part_key_filter(PartSet parts, std::string_view key) {
  if (key == "hotkeyOptions") return parts.contains(Part::Hotkeys);
  // These two keys are excluded whichever parts are chosen.
  if (key == "deviceCookieOptions" || key == "clientWindowOptions") return false;
  return parts.contains(Part::Options);
}

}  // namespace orvel::changes
