/*
 * Finds message texts by language and key and fills in their placeholders. The first lookup parses
 * the embedded JSON into one shared constant set, and later calls only read it. translate and
 * plural both rest on message_lookup, which tries the given language and then English, so a partly
 * translated dictionary still works.
 */
#include "core/changes/dictionary.hpp"

#include <cstdio>
#include <cstdlib>

#include "core/json/parse.hpp"
#include "core/text/text.hpp"

namespace orvel::changes {

namespace {

constexpr std::string_view kLanguages[] = {"pt", "en", "es", "pl"};

[[noreturn]] void invalid_dictionary(std::string_view code, std::string_view why) {
  // A string_view need not end in a NUL, so the length is passed along through "%.*s".
  std::fprintf(stderr, "dicionário inválido: %.*s: %.*s\n", static_cast<int>(code.size()),
               code.data(), static_cast<int>(why.size()), why.data());
  std::abort();
}

DictionarySet parse_all() {
  DictionarySet set;
  for (const auto& [code, text] : embedded_dictionaries()) {
    auto v = json::parse(text);
    if (!v) invalid_dictionary(code, v.error().message);
    if (!v->is_object()) invalid_dictionary(code, "not an object");
    Dictionary d;
    for (const auto& [key, message] : v->items()) {
      if (!message.is_string()) invalid_dictionary(code, key);
      d.emplace(key, message.get<std::string>());
    }
    set.languages.emplace_back(std::string(code), std::move(d));
  }
  return set;
}

}  // namespace

const Dictionary* DictionarySet::find(std::string_view code) const {
  for (const auto& [c, d] : languages)
    if (c == code) return &d;
  return nullptr;
}

const DictionarySet& load_dictionaries() {
  // A function-local static is the one-time initialisation: racing first
  // callers wait for the one that parses.
  static const DictionarySet set = parse_all();
  return set;
}

std::string_view pick_language(std::string_view tag) {
  // Only the part before the first "_" or "-" counts: "PT_br" becomes "pt". With no separator,
  // find_first_of gives npos and substr keeps the whole tag. The view returned is into kLanguages,
  // not into this local string.
  std::string lower = text::to_lower(tag.substr(0, tag.find_first_of("_-")));
  for (auto code : kLanguages)
    if (lower == code) return code;
  return "en";
}

std::optional<std::string_view> message_lookup(std::string_view language, std::string_view key) {
  const auto& set = load_dictionaries();
  const std::string k(key);
  // The views handed out point into the static set, so they stay valid after the call.
  for (auto code : {language, std::string_view("en")}) {
    if (const Dictionary* d = set.find(code)) {
      if (auto it = d->find(k); it != d->end()) return std::string_view(it->second);
    }
  }
  return std::nullopt;
}

std::string translate(std::string_view language, std::string_view key, const Values& values) {
  const std::string_view text = message_lookup(language, key).value_or(key);
  // One pass over the template's own text: a value put in is never read
  // again, so a name from outside holding "{to}" stays as it is (and a few
  // KB of such names cannot grow a line without bound).
  std::string out;
  std::size_t from = 0;
  for (std::size_t open; (open = text.find('{', from)) != std::string_view::npos;) {
    out.append(text, from, open - from);
    const std::size_t close = text.find('}', open + 1);
    const Values::value_type* hit = nullptr;
    if (close != std::string_view::npos) {
      const std::string_view name = text.substr(open + 1, close - open - 1);
      for (const auto& entry : values)
        if (entry.first == name) {
          hit = &entry;
          break;
        }
    }
    if (hit) {
      out += hit->second;
      from = close + 1;
    } else {
      // With no matching value or no closing brace, only the "{" is copied and scanning resumes
      // right after it. In "{a {name}" the first try looks for "a {name" and fails, yet the inner
      // {name} is still filled.
      out += '{';
      from = open + 1;
    }
  }
  out.append(text, from);
  return out;
}

std::string plural(std::string_view language, std::string_view base, std::uint64_t n) {
  // The singular text gets no values, so it must spell out the number itself. Zero takes the
  // "many" form.
  if (n == 1) return translate(language, std::string(base) + ".one");
  return translate(language, std::string(base) + ".many", {{"n", std::to_string(n)}});
}

}  // namespace orvel::changes
