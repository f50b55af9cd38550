#pragma once
// The message dictionaries of the change lines (pt, en, es, pl), with English
// as the fallback. They are parsed once per process, on the first lookup, and
// read without locks afterwards.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvel::changes {

// One dictionary as built into the program: a flat JSON object of strings.
struct EmbeddedDictionary {
  std::string_view code;
  std::string_view text;
};

// In the order pt, en, es, pl.
std::span<const EmbeddedDictionary> embedded_dictionaries();

using Dictionary = std::unordered_map<std::string, std::string>;

struct DictionarySet {
  std::vector<std::pair<std::string, Dictionary>> languages;  // code → dictionary, in build order
  const Dictionary* find(std::string_view code) const;
};

// The process-wide set; the first call parses, concurrent first calls wait for
// it. A text that does not read is a build defect and stops the process.
const DictionarySet& load_dictionaries();

// "pt", "en", "es" or "pl" from a tag such as pt-BR or en_US; "en" otherwise.
std::string_view pick_language(std::string_view tag);

// The language's text, else the English one, else none.
std::optional<std::string_view> message_lookup(std::string_view language, std::string_view key);

// Placeholder name (without braces) and its value, applied in order.
using Values = std::vector<std::pair<std::string_view, std::string>>;

// The message with each "{name}" of its own text replaced by the first value
// of that name, in one pass: a value is put in as it stands and never filled
// again. An unknown key gives the key itself, an unfilled placeholder stays
// as written.
std::string translate(std::string_view language, std::string_view key, const Values& values = {});

// base + ".one" for 1, else base + ".many" with {n}.
std::string plural(std::string_view language, std::string_view base, std::uint64_t n);

}  // namespace orvel::changes
