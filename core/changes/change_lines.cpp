/*
 * Turns one Change into finished lines in the user's language. describe_change first settles the
 * language code, then branches on the type held in the change, building a message key and named
 * values for translate to fill in. Ids go through the caller's Namers, and option, section and
 * part identifiers through named; both have a fallback, so an unknown name still yields text. The
 * helpers expect a code that is already picked and share no state beyond the loaded dictionaries.
 */
#include "core/changes/change_lines.hpp"

#include "core/changes/decimal.hpp"
#include "core/changes/dictionary.hpp"
#include "core/json/write.hpp"
#include "core/text/text.hpp"

namespace orvel::changes {

namespace {

using json::Value;

constexpr std::string_view kTriggerPrefix = "TriggerActionButton_";

// The dictionary text of `prefix + name`, else the humanised name.
std::string named(std::string_view language, std::string_view prefix, std::string_view name) {
  if (auto text = message_lookup(language, std::string(prefix) + std::string(name)))
    return std::string(*text);
  return humanize(name);
}

std::string item_name(std::string_view language, const Namers& namers, std::int64_t id) {
  // Calling an empty std::function throws, hence the test before the call. An unset namer and one
  // that answers none both end in the generic text carrying the id.
  if (namers.item)
    if (auto name = namers.item(id)) return *name;
  return translate(language, "item", {{"id", std::to_string(id)}});
}

// Picks the message for an option. A missing side arrives as null and counts as the opposite of a
// boolean true: null to true is "option.on", true to null is "option.off". Null to false matches
// neither rule and takes "option.value", as do numbers and strings.
std::string_view option_key(const Value& from, const Value& to) {
  auto is = [](const Value& v, bool b) { return v.is_boolean() && v.get<bool>() == b; };
  if (is(to, true) && (is(from, false) || from.is_null())) return "option.on";
  if (is(from, true) && (is(to, false) || to.is_null())) return "option.off";
  return "option.value";
}

// Which of the three line forms a two-sided change takes; none when both
// sides are absent.
template <class T>
std::optional<std::string_view> side_form(const std::optional<T>& from,
                                          const std::optional<T>& to) {
  // The word returned is the tail of a message key, such as "button.new" or "key.cleared", so
  // renaming one here means renaming the dictionary entries too.
  if (!from && !to) return std::nullopt;
  if (!from) return "new";
  if (!to) return "cleared";
  return "changed";
}

}  // namespace

std::string render_value(std::string_view language, const Value& v) {
  if (v.is_null()) return translate(language, "empty");
  if (v.is_boolean()) return translate(language, v.get<bool>() ? "yes" : "no");
  // The quotes keep the string "5" distinct from the number 5, which json::write prints bare.
  if (v.is_string()) return "\u201C" + v.get<std::string>() + "\u201D";
  return json::write(v);
}

std::string floor_name(std::string_view language, std::int64_t floor) {
  if (floor == 7) return translate(language, "floor.ground");
  // The distance in unsigned arithmetic: 7 - INT64_MIN does not fit signed.
  const auto f = static_cast<std::uint64_t>(floor);
  // Floor 5 gives "up" with n = 2, floor 9 gives "down" with n = 2. For INT64_MIN, f is 2^63 and
  // the subtraction wraps to 2^63 + 7, the true distance.
  if (floor < 7)
    return translate(language, "floor.up", {{"n", std::to_string(std::uint64_t{7} - f)}});
  return translate(language, "floor.down", {{"n", std::to_string(f - std::uint64_t{7})}});
}

std::string action_text(std::string_view language, const Namers& namers, const Action& action) {
  return std::visit(
      [&](const auto& a) -> std::string {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, Action::Text>) {
          return translate(language, "action.text", {{"text", a.text}});
        } else if constexpr (std::is_same_v<T, Action::Item>) {
          // The key is built from data, so it may have no text. Without the lookup, translate
          // would return the raw key as the line; the plain "action.item" message takes over
          // instead.
          std::string key = "action.item." + a.how;
          if (!message_lookup(language, key)) key = "action.item";
          return translate(language, key, {{"item", item_name(language, namers, a.item)}});
        } else if constexpr (std::is_same_v<T, Action::Equip>) {
          return translate(language, "action.equip",
                           {{"item", item_name(language, namers, a.item)}});
        } else if constexpr (std::is_same_v<T, Action::Builtin>) {
          return builtin_text(language, a.action);
        } else {
          return translate(language, "action.other");
        }
      },
      action.value);
}

std::string builtin_text(std::string_view language, std::string_view name) {
  // "TriggerActionButton_3.12" splits at the first dot into bar 3 and button 12. If the dot is
  // absent or either half is not a whole decimal number, as in "3.1.2" where the second half is
  // "1.2", control drops to the dictionary lookup and then to humanize.
  if (name.starts_with(kTriggerPrefix)) {
    std::string_view rest = name.substr(kTriggerPrefix.size());
    if (auto dot = rest.find('.'); dot != std::string_view::npos) {
      auto bar = parse_decimal_i64(rest.substr(0, dot));
      auto button = parse_decimal_i64(rest.substr(dot + 1));
      if (bar && button)
        return translate(language, "action.button",
                         {{"bar", std::to_string(*bar)}, {"button", std::to_string(*button)}});
    }
  }
  if (auto text = message_lookup(language, "builtin." + std::string(name)))
    return std::string(*text);
  return humanize(name);
}

std::string character_name(std::string_view language, const Namers& namers, std::string_view id) {
  if (namers.character)
    if (auto name = namers.character(id)) return *name;
  return translate(language, "character", {{"id", std::string(id)}});
}

std::vector<std::string> minimap_lines(std::string_view language, const Floors& floors) {
  std::vector<std::string> lines;
  for (const auto& [floor, count] : floors) {
    std::string what;
    // The joining text goes in only when both counts are non-zero. Floors are listed in the
    // iteration order of the container.
    if (count.new_ != 0) what = plural(language, "minimap.new", count.new_);
    if (count.changed != 0) {
      if (!what.empty()) what += translate(language, "minimap.and");
      what += plural(language, "minimap.changed", count.changed);
    }
    lines.push_back(translate(language, "minimap.floor",
                              {{"floor", floor_name(language, floor)}, {"what", what}}));
  }
  return lines;
}

std::string humanize(std::string_view identifier) {
  constexpr std::string_view kEnabled = "Enabled";
  // The strict size comparison leaves the bare identifier "Enabled" whole; stripping it would give
  // an empty result.
  if (identifier.size() > kEnabled.size() && identifier.ends_with(kEnabled))
    identifier.remove_suffix(kEnabled.size());

  const std::u32string cps = text::code_points(identifier);
  std::vector<std::u32string> words;
  std::u32string word;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c == U'_') {
      words.push_back(std::move(word));
      word.clear();
      continue;
    }
    // A capital starts a new word after a lowercase letter or before one. In "XPAnalyser" the P
    // has neither neighbour and stays with X, while the A is followed by "n" and splits, giving
    // "XP" and "Analyser". A non-empty word means the previous code point was pushed, so i is at
    // least 1 and cps[i - 1] exists.
    if (text::is_uppercase(c) && !word.empty()) {
      const bool before_lower = text::is_lowercase(cps[i - 1]);
      const bool after_lower = i + 1 < cps.size() && text::is_lowercase(cps[i + 1]);
      if (before_lower || after_lower) {
        words.push_back(std::move(word));
        // A moved-from string has an unspecified value, so it is cleared before being filled
        // again.
        word.clear();
      }
    }
    word.push_back(c);
  }
  words.push_back(std::move(word));

  std::string out;
  bool first = true;
  for (const auto& w : words) {
    // Leading, trailing or doubled underscores produce empty words; skipping them avoids stray
    // spaces.
    if (w.empty()) continue;
    std::string utf8 = text::from_code_points(w);
    if (!first) {
      // Words after the first are lowercased unless made up wholly of capitals, so "showHPBar"
      // becomes "Show HP bar". The first word keeps its own case here and has its initial raised
      // below.
      bool all_upper = true;
      for (char32_t c : w) all_upper = all_upper && text::is_uppercase(c);
      if (!all_upper) utf8 = text::to_lower(utf8);
      out += ' ';
    }
    out += utf8;
    first = false;
  }
  // Works on a single byte, so only an ASCII initial can be raised. A multi-byte first character
  // is left alone, since changing its lead byte alone would corrupt the UTF-8.
  if (!out.empty() && static_cast<unsigned char>(out[0]) < 0x80 && out[0] >= 'a' && out[0] <= 'z')
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::vector<std::string> describe_change(const Change& change, std::string_view tag,
                                         const Namers& namers) {
  const std::string_view lang = pick_language(tag);
  return std::visit(
      [&](const auto& c) -> std::vector<std::string> {
        using T = std::decay_t<decltype(c)>;
        using C = Change;
        if constexpr (std::is_same_v<T, C::Option>) {
          const std::string name = named(lang, "opt.", c.key);
          const std::string_view key = option_key(c.from, c.to);
          // The on and off messages get the name only; both values are rendered just for the
          // general form.
          if (key != "option.value") return {translate(lang, key, {{"name", name}})};
          return {translate(lang, key,
                            {{"name", name},
                             {"from", render_value(lang, c.from)},
                             {"to", render_value(lang, c.to)}})};
        } else if constexpr (std::is_same_v<T, C::ActiveSet>) {
          return {translate(lang, "active_set", {{"from", c.from}, {"to", c.to}})};
        } else if constexpr (std::is_same_v<T, C::SetAdded>) {
          return {translate(lang, "set_added", {{"set", c.set}})};
        } else if constexpr (std::is_same_v<T, C::SetRemoved>) {
          return {translate(lang, "set_removed", {{"set", c.set}})};
        } else if constexpr (std::is_same_v<T, C::Button>) {
          auto form = side_form(c.from, c.to);
          if (!form) return {};
          Values values{
              {"set", c.set}, {"bar", std::to_string(c.bar)}, {"button", std::to_string(c.button)}};
          // "from" and "to" are supplied only for the sides that exist. translate leaves unfilled
          // placeholders visible, so the "new" text must not use {from}, nor the "cleared" text
          // {to}.
          if (c.from) values.emplace_back("from", action_text(lang, namers, *c.from));
          if (c.to) values.emplace_back("to", action_text(lang, namers, *c.to));
          return {translate(lang, "button." + std::string(*form), values)};
        } else if constexpr (std::is_same_v<T, C::Key>) {
          auto form = side_form(c.from, c.to);
          if (!form) return {};
          Values values{{"set", c.set},
                        {"key", c.key},
                        {"chat", c.chat_on ? translate(lang, "key.chat_on") : ""}};
          if (c.from) values.emplace_back("from", builtin_text(lang, *c.from));
          if (c.to) values.emplace_back("to", builtin_text(lang, *c.to));
          return {translate(lang, "key." + std::string(*form), values)};
        } else if constexpr (std::is_same_v<T, C::Section>) {
          return {translate(lang, "section", {{"name", named(lang, "section.", c.section)}})};
        } else if constexpr (std::is_same_v<T, C::CharacterAdded>) {
          return {translate(lang, "character_added",
                            {{"character", character_name(lang, namers, c.character)}})};
        } else if constexpr (std::is_same_v<T, C::CharacterRemoved>) {
          return {translate(lang, "character_removed",
                            {{"character", character_name(lang, namers, c.character)}})};
        } else if constexpr (std::is_same_v<T, C::CharacterPart>) {
          std::string part = named(lang, "part.", c.part);
          std::string who = character_name(lang, namers, c.character);
          // The enum value is used as an index, so kPartChangeWords has to stay in the order of
          // PartChange.
          const std::string key =
              "part." + std::string(kPartChangeWords[static_cast<int>(c.change)]);
          return {translate(lang, key, {{"character", std::move(who)}, {"part", std::move(part)}})};
        } else if constexpr (std::is_same_v<T, C::Minimap>) {
          return minimap_lines(lang, c.floors);
        } else if constexpr (std::is_same_v<T, C::Markers>) {
          return {translate(lang, "markers")};
        } else {
          // This last branch reads added and removed, so a new alternative in Change needs its own
          // branch above. With both counts zero the result is no lines.
          std::vector<std::string> lines;
          if (c.added != 0) lines.push_back(plural(lang, "screenshots.added", c.added));
          if (c.removed != 0) lines.push_back(plural(lang, "screenshots.removed", c.removed));
          return lines;
        }
      },
      change.value);
}

}  // namespace orvel::changes
