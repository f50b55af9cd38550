#include "core/changes/dictionary.hpp"

#include <cstdio>
#include <cstdlib>

#include "core/json/parse.hpp"
#include "core/text/text.hpp"

namespace orvel::changes {

namespace {

constexpr std::string_view kLanguages[] = {"pt", "en", "es", "pl"};

[[noreturn]] void invalid_dictionary(std::string_view code, std::string_view why) {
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
  std::string lower = text::to_lower(tag.substr(0, tag.find_first_of("_-")));
  for (auto code : kLanguages)
    if (lower == code) return code;
  return "en";
}

std::optional<std::string_view> message_lookup(std::string_view language, std::string_view key) {
  const auto& set = load_dictionaries();
  const std::string k(key);
  for (auto code : {language, std::string_view("en")}) {
    if (const Dictionary* d = set.find(code)) {
      if (auto it = d->find(k); it != d->end()) return std::string_view(it->second);
    }
  }
  return std::nullopt;
}

std::string translate(std::string_view language, std::string_view key, const Values& values) {
  std::string out(message_lookup(language, key).value_or(key));
  for (const auto& [name, value] : values) {
    const std::string placeholder = "{" + std::string(name) + "}";
    std::string next;
    std::size_t from = 0;
    for (std::size_t at; (at = out.find(placeholder, from)) != std::string::npos;
         from = at + placeholder.size()) {
      next.append(out, from, at - from);
      next += value;
    }
    next.append(out, from);
    out = std::move(next);
  }
  return out;
}

std::string plural(std::string_view language, std::string_view base, std::uint64_t n) {
  if (n == 1) return translate(language, std::string(base) + ".one");
  return translate(language, std::string(base) + ".many", {{"n", std::to_string(n)}});
}

}  // namespace orvel::changes
