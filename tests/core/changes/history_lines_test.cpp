// One realistic save, from two option snapshots to the lines the history
// screen shows, in every language.
#include <gtest/gtest.h>

#include "core/changes/change_lines.hpp"
#include "core/changes/snapshot_diff.hpp"
#include "core/json/parse.hpp"
#include "snapshot_builder.hpp"
#include "tests/fixtures/json_text.hpp"

using namespace orvel;
using client::Category;
using fixtures::OptionsBuilder;
using fixtures::P;
using fixtures::SnapshotBuilder;

namespace {

// Builds both sides of one save and returns the change list between them. Hotkey sets get
// statements of their own because set() returns the hotkey set's builder, so a chain that has
// entered a set cannot go back to the options. Much of the data is deliberately equal on both
// sides, which checks that unchanged values produce no line.
std::vector<changes::Change> realistic_save() {
  OptionsBuilder before, after;
  before.option("soundEnabled", false)
      .option("volume", 50)
      .option("chatName", "Loot")
      .active("Knight");
  // Five entries with five fates on the other side: button 1 and Ctrl+Q stay equal and give no
  // line, button 2 changes its kind of action, button 3 disappears, and F5 gets another command.
  before.set("Knight")
      .say(1, 1, "exura ico", true)
      .use(1, 2, 3160, "UseOnTarget")
      .command(1, 3, "TargetNext")
      .key(false, "F5", "TriggerActionButton_1.1")
      .key(true, "Ctrl+Q", "Logout");
  // This set is on both sides, so its additions are reported as single buttons and keys instead of
  // as a new set.
  before.set("Paladin").use(2, 1, 7643, "UseOnYourself").key(false, "F1", "Jump");
  // Missing from the later options, so the whole set gives one deletion line and its button gives
  // none.
  before.set("Old").say(1, 1, "bye");
  before.section("chatOptions", P(R"({"tabs":["Loot"]})"));

  // Two of the three options differ. chatName keeps its value and must not show up in the expected
  // lines.
  after.option("soundEnabled", true)
      .option("volume", 70)
      .option("chatName", "Loot")
      .active("Paladin");
  // Button 2 goes from using item 3160 to equipping item 3079, which is one line with an arrow.
  // Button 3 has no mapping here, which reads as "now empty" together with the old command.
  after.set("Knight")
      .say(1, 1, "exura ico", true)
      .equip(1, 2, 3079)
      .key(false, "F5", "TargetNext")
      .key(true, "Ctrl+Q", "Logout");
  // The F2 setting has no "action" member, so its line shows the setting as JSON text, with
  // chatText written as "chat text".
  after.set("Paladin")
      .use(2, 1, 7643, "UseOnYourself")
      .say(2, 2, "exori san")
      .key(false, "F1", "Jump")
      .key_setting(true, "F2", P(R"({"chatText":"hi"})"));
  // The tab list differs from the earlier one, yet the result is a single line naming the section,
  // without the tabs.
  after.section("chatOptions", P(R"({"tabs":["Loot","Trade"]})"));

  SnapshotBuilder a, b;
  // The last argument stands for the file's content. Where it is left out, both sides get the same
  // default and so the same digest, as with the first screenshot. Character 40 is on this side
  // alone and counts as removed.
  a.options(before)
      .file("characterdata/12/actionbars.json", Category::Characters, "1")
      .file("characterdata/40/sidebars.json", Category::Characters)
      .file("minimap/Minimap_Color_31744_31488_7.png", Category::Minimap, "1")
      .file("screenshots/2024-01-01.png", Category::Screenshots);
  // Character 12 has one changed and one new file, and character 77 is new. On floor 7 one map
  // tile has new content and another is added, giving "1 new area and 1 area extended"; floor 8
  // gains two tiles. Two screenshots are added to the one that was kept.
  b.options(after)
      .file("characterdata/12/actionbars.json", Category::Characters, "2")
      .file("characterdata/12/huntingsessionanalyser.json", Category::Characters)
      .file("characterdata/77/sidebars.json", Category::Characters)
      .file("minimap/Minimap_Color_31744_31488_7.png", Category::Minimap, "2")
      .file("minimap/Minimap_Color_32000_31488_7.png", Category::Minimap)
      .file("minimap/Minimap_Color_32000_31488_8.png", Category::Minimap)
      .file("minimap/Minimap_Color_32256_31488_8.png", Category::Minimap)
      .file("minimap/minimapmarkers.bin", Category::Minimap)
      .file("screenshots/2024-01-01.png", Category::Screenshots)
      .file("screenshots/2024-02-01.png", Category::Screenshots)
      .file("screenshots/2024-02-02.png", Category::Screenshots);
  // The earlier side goes first; swapping the arguments would turn additions into removals and
  // reverse the arrows.
  return changes::diff_snapshots(a.snapshot(), b.snapshot());
}

// Flattens the changes into one list of lines, in the order of the changes. A change can give more
// than one line: the minimap change covers two floors and gives a line for each, so 17 changes
// become 18 lines.
std::vector<std::string> render(const std::vector<changes::Change>& list, std::string_view lang) {
  // Only character 12 has a name here, which covers both outcomes: "Sir Mage" for a known id, and
  // "character #77" as the fallback when the lookup returns nullopt. The second namer is null, and
  // items appear by their number.
  changes::Namers namers{[](std::string_view id) -> std::optional<std::string> {
                           if (id == "12") return "Sir Mage";
                           return std::nullopt;
                         },
                         nullptr};
  std::vector<std::string> out;
  // The vector returned by describe_change lives until the inner loop ends, so its strings can be
  // moved out instead of copied.
  for (const auto& c : list)
    for (auto& line : changes::describe_change(c, lang, namers)) out.push_back(std::move(line));
  return out;
}

}  // namespace

// Renders the same change list in four languages, so a difference between the results comes from
// the wording and not from the comparison.
TEST(HistoryLines, RealisticSaveInFourLanguages) {
  // The lines are compared as a whole vector: an extra, missing or reordered line fails just like
  // a wrong word.
  struct Expected {
    const char* lang;
    std::vector<std::string> lines;
  };
  // The four lists follow the same order of changes, so a new change in realistic_save needs its
  // line at the same place in each of them. Some entries are split over two adjacent literals that
  // the compiler joins, such as the one ending in "3079"; a comma between them would make two
  // lines. Option and command names such as "Sound" and "Target next" stay in English in all four.
  const Expected expected[] = {
      {"en",
       {
           "Turned on “Sound”",
           "“Volume”: 50 → 70",
           "Switched to the “Paladin” hotkeys (was “Knight”)",
           "“Knight” hotkeys, bar 1, button 2: uses item #3160 on the target → equips item #3079",
           "“Knight” hotkeys, bar 1, button 3: now empty (was Target next)",
           "F5 key (“Knight” hotkeys): triggers bar 1, button 1 → Target next",
           "Deleted the “Old” hotkey set",
           "“Paladin” hotkeys, bar 2, button 2: now says “exori san”",
           "F2 key (“Paladin” hotkeys, chat on): {\"chat text\":\"hi\"}",
           "Changed the chat options",
           "New character: character #77",
           "Character removed: character #40",
           "Sir Mage: changed the action bars",
           "Sir Mage: created the hunting session analyser",
           "Explored map, ground floor: 1 new area and 1 area extended",
           "Explored map, 1 floor(s) below ground: 2 new areas",
           "Changed the map marks",
           "2 new screenshots",
       }},
      {"pt-BR",
       {
           "Ligou “Sound”",
           "“Volume”: 50 → 70",
           "Passou a usar as hotkeys de “Paladin” (antes: “Knight”)",
           "Hotkeys de “Knight”, barra 1, botão 2: usa o item nº 3160 no alvo → equipa o item nº "
           "3079",
           "Hotkeys de “Knight”, barra 1, botão 3: ficou vazio (antes Target next)",
           "Tecla F5 (hotkeys de “Knight”): aciona a barra 1, botão 1 → Target next",
           "Apagou o conjunto de hotkeys “Old”",
           "Hotkeys de “Paladin”, barra 2, botão 2: agora fala “exori san”",
           "Tecla F2 (hotkeys de “Paladin”, com o chat ligado): {\"chat text\":\"hi\"}",
           "Mudou as opções de chat",
           "Personagem novo: personagem nº 77",
           "Personagem removido: personagem nº 40",
           "Sir Mage: mudou as barras de ação",
           "Sir Mage: criou o analisador da caçada",
           "Mapa explorado, térreo: 1 área nova e 1 área ampliada",
           "Mapa explorado, 1º andar abaixo do térreo: 2 áreas novas",
           "Mudou as marcações do mapa",
           "2 screenshots novas",
       }},
      {"es",
       {
           "Activó “Sound”",
           "“Volume”: 50 → 70",
           "Pasó a usar los atajos de “Paladin” (antes: “Knight”)",
           "Atajos de “Knight”, barra 1, botón 2: usa el objeto n.º 3160 en el objetivo → equipa "
           "el objeto n.º 3079",
           "Atajos de “Knight”, barra 1, botón 3: quedó vacío (antes Target next)",
           "Tecla F5 (atajos de “Knight”): activa la barra 1, botón 1 → Target next",
           "Eliminó el conjunto de atajos “Old”",
           "Atajos de “Paladin”, barra 2, botón 2: ahora dice “exori san”",
           "Tecla F2 (atajos de “Paladin”, con el chat activado): {\"chat text\":\"hi\"}",
           "Cambió las opciones del chat",
           "Personaje nuevo: personaje n.º 77",
           "Personaje eliminado: personaje n.º 40",
           "Sir Mage: cambió las barras de acción",
           "Sir Mage: creó el analizador de la sesión de caza",
           "Mapa explorado, planta baja: 1 zona nueva y 1 zona ampliada",
           "Mapa explorado, 1 piso(s) bajo tierra: 2 zonas nuevas",
           "Cambió las marcas del mapa",
           "2 capturas de pantalla nuevas",
       }},
      {"pl",
       {
           "Włączono „Sound”",
           "„Volume”: 50 → 70",
           "Przełączono na skróty „Paladin” (wcześniej: „Knight”)",
           "Skróty „Knight”, pasek 1, przycisk 2: używa przedmiotu nr 3160 na celu → zakłada "
           "przedmiot nr 3079",
           "Skróty „Knight”, pasek 1, przycisk 3: teraz pusty (wcześniej Target next)",
           "Klawisz F5 (skróty „Knight”): uruchamia pasek 1, przycisk 1 → Target next",
           "Usunięto zestaw skrótów „Old”",
           "Skróty „Paladin”, pasek 2, przycisk 2: teraz pisze „exori san”",
           "Klawisz F2 (skróty „Paladin”, czat włączony): {\"chat text\":\"hi\"}",
           "Zmieniono opcje czatu",
           "Nowa postać: postać nr 77",
           "Usunięto postać: postać nr 40",
           "Sir Mage: zmieniono paski akcji",
           "Sir Mage: utworzono analizator sesji łowieckiej",
           "Odkryta mapa, parter: 1 nowy obszar i 1 poszerzony obszar",
           "Odkryta mapa, 1. poziom pod ziemią: nowe obszary (2)",
           "Zmieniono znaczniki na mapie",
           "Nowe zrzuty ekranu: 2",
       }},
  };
  // Built once, since the language plays no part until the changes are rendered.
  const auto list = realistic_save();
  // EXPECT_EQ lets the loop go on after a mismatch, and the language code in the message tells
  // which list failed.
  for (const auto& e : expected) EXPECT_EQ(render(list, e.lang), e.lines) << e.lang;
}
