/*
 * Keeps the embedded translations in step with each other and pins how a message is chosen and
 * filled in. A language tag is reduced to one of four codes, the key is looked up in that
 * dictionary, and the given values replace the placeholders; plural also picks the form by count.
 * The first test reads the dictionaries themselves, so editing a text can fail it without any code
 * change.
 */
#include "core/changes/dictionary.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/json/parse.hpp"

using namespace orvel;
using changes::plural;
using changes::translate;

namespace {

// A set ignores order and repetition, so a translation may move its placeholders around but may
// not lose or rename one.
std::set<std::string> placeholders(const std::string& text) {
  // Braces are excluded inside the match, so "{a} and {b}" yields two placeholders rather than one
  // long one.
  static const std::regex re("\\{[^{}]*\\}");
  std::set<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
    out.insert(it->str());
  return out;
}

}  // namespace

// The four dictionaries must hold the same keys in the same order, with the
// same placeholders, and Polish sets names in its own quotes.
TEST(Dictionaries, AgreeWithEachOther) {
  auto all = changes::embedded_dictionaries();
  // The loop below indexes codes by the same i, so a fifth dictionary must stop the test before it
  // reads past the array.
  ASSERT_EQ(all.size(), 4u);
  const char* codes[] = {"pt", "en", "es", "pl"};
  std::vector<json::Value> parsed;
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].code, codes[i]);
    // Repeated keys have to survive the parse, or the uniqueness check further down would have
    // nothing to find.
    auto v = json::parse(all[i].text, {.keep_duplicates = true});
    ASSERT_TRUE(v && v->is_object()) << all[i].code;
    parsed.push_back(*v);
  }
  const json::Value& en = parsed[1];
  // Adding or removing a message means changing this number as well as the four dictionaries.
  EXPECT_EQ(en.size(), 68u);
  std::set<std::string> unique;
  for (const auto& [key, text] : en.items()) unique.insert(key);
  EXPECT_EQ(unique.size(), en.size()) << "a key repeats";

  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const json::Value& d = parsed[i];
    // The inner loop advances both iterators but tests only the end of en, so equal sizes keep a
    // from running off.
    ASSERT_EQ(d.size(), en.size()) << codes[i];
    auto a = d.items().begin();
    for (auto b = en.items().begin(); b != en.items().end(); ++a, ++b) {
      ASSERT_EQ(a.key(), b.key()) << codes[i];
      ASSERT_TRUE(a.value().is_string()) << codes[i] << " " << a.key();
      const auto& text = a.value().get_ref<const std::string&>();
      EXPECT_FALSE(text.empty()) << codes[i] << " " << a.key();
      EXPECT_EQ(placeholders(text), placeholders(b.value().get<std::string>()))
          << codes[i] << " " << a.key();
      // Polish opens a quotation with the low mark U+201E and the others with U+201C, so each is
      // searched for the mark it must not contain.
      const bool polish = std::string_view(codes[i]) == "pl";
      EXPECT_EQ(text.find(polish ? "\u201C" : "\u201E"), std::string::npos)
          << codes[i] << " " << a.key();
    }
  }
}

TEST(Dictionaries, PickLanguage) {
  // Only the part before the first hyphen or underscore counts, in any letter case, and it must
  // match a code in full. So "por" is not "pt", "-pt" has an empty first part, and both end at the
  // default "en".
  const std::pair<const char*, const char*> cases[] = {
      {"pt-BR", "pt"},       {"PT_br", "pt"}, {"EN", "en"},  {"es-419", "es"}, {"Pl", "pl"},
      {"fr-FR", "en"},       {"", "en"},      {"-pt", "en"}, {"por", "en"},    {"en-pt", "en"},
      {"pl_PL.UTF-8", "pl"}, {"ES", "es"},
  };
  for (const auto& [tag, code] : cases) EXPECT_EQ(changes::pick_language(tag), code) << tag;
}

// A key without a message comes back as the key itself, and a placeholder without a value stays in
// the text.
TEST(Dictionaries, TranslateFillsInOrder) {
  EXPECT_EQ(translate("en", "set_added", {{"set", "PvP"}}), "New hotkey set: \u201CPvP\u201D");
  EXPECT_EQ(translate("pt", "section", {{"name", "as opções de chat"}}), "Mudou as opções de chat");
  EXPECT_EQ(translate("en", "opt.someKey"), "opt.someKey");
  EXPECT_EQ(translate("en", "option.on"), "Turned on \u201C{name}\u201D");
  // A value that brings in another placeholder is put in as it stands.
  EXPECT_EQ(translate("en", "active_set", {{"from", "{to}"}, {"to", "Main"}}),
            "Switched to the \u201CMain\u201D hotkeys (was \u201C{to}\u201D)");
  // Here the values are listed in the opposite order. Replacing them one after the other would
  // turn the {from} just inserted into {to}, so the text has to be filled in a single pass.
  EXPECT_EQ(translate("en", "active_set", {{"to", "{from}"}, {"from", "{to}"}}),
            "Switched to the \u201C{from}\u201D hotkeys (was \u201C{to}\u201D)");
  // A value holding its own placeholder is inserted once, not again and again.
  EXPECT_EQ(translate("en", "option.on", {{"name", "{name}"}}), "Turned on \u201C{name}\u201D");
  EXPECT_EQ(translate("pl", "set_removed", {{"set", "A"}}),
            "Usunięto zestaw skrótów \u201EA\u201D");
  EXPECT_EQ(changes::message_lookup("es", "yes"), std::optional<std::string_view>("sí"));
  // The lookup reports a missing message as nullopt where translate would return the key, which
  // lets a caller choose its own fallback.
  EXPECT_EQ(changes::message_lookup("es", "builtin.Nothing"), std::nullopt);
}

// In these rows only a count of 1 takes the singular, so 0 is plural. The last count is the
// unsigned 64-bit maximum and must be printed in full.
TEST(Dictionaries, Plural) {
  EXPECT_EQ(plural("en", "screenshots.added", 1), "1 new screenshot");
  EXPECT_EQ(plural("en", "screenshots.added", 0), "0 new screenshots");
  EXPECT_EQ(plural("en", "screenshots.added", 2), "2 new screenshots");
  EXPECT_EQ(plural("pt", "minimap.changed", 3), "3 áreas ampliadas");
  EXPECT_EQ(plural("en", "minimap.new", 18446744073709551615u), "18446744073709551615 new areas");
}
