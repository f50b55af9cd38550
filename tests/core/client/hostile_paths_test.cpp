// The table of hostile paths against every caller of the path rule in the
// client's code.
#include "tests/fixtures/hostile_paths.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/client/category.hpp"
#include "core/client/market_pick.hpp"
#include "core/client/path_rule.hpp"
#include "tests/fixtures/client_folder.hpp"

using namespace orvel::client;
using orvel::fixtures::kHostileCharacterIds;
using orvel::fixtures::kHostileNames;
using orvel::fixtures::kHostilePaths;

namespace {

// Spells each NUL byte as \0 so that it can be seen in a failure message; other bytes pass
// unchanged.
std::string shown(std::string_view p) {
  std::string out;
  for (char c : p) out += c == '\0' ? std::string("\\0") : std::string(1, c);
  return out;
}

}  // namespace

TEST(HostilePaths, RuleAndCategoriesRefuseThemAll) {
  for (auto p : kHostilePaths) {
    EXPECT_FALSE(is_safe_relative_path(p)) << shown(p);
    EXPECT_EQ(category_of(p), std::nullopt) << shown(p);
  }
}

TEST(HostilePaths, RelativePathNeverLeadsOutOfTheFolder) {
  const std::filesystem::path folder = "/home/u/client";
  for (auto p : kHostilePaths) {
    // For an absolute p, operator/ drops folder and yields p itself, so such an entry asks about a
    // path outside the folder.
    auto r = relative_path(folder, folder / std::string(p));
    // Doubled and trailing slashes vanish in the path's own parsing; what
    // comes out is safe or nothing.
    if (r && !r->empty()) {
      EXPECT_TRUE(is_safe_relative_path(*r)) << shown(p) << " -> " << *r;
    }
  }
  EXPECT_EQ(relative_path(folder, "/home/u/client/../other/x"), std::nullopt);
  EXPECT_EQ(relative_path(folder, "/home/u/client/./minimap/a.png"), std::nullopt);
  // The folder must match by whole path components: clientx starts with the text of client and
  // still lies outside.
  EXPECT_EQ(relative_path(folder, "/home/u/clientx/a"), std::nullopt);
  EXPECT_EQ(relative_path(folder, "/home/u/client/minimap/a.png"), "minimap/a.png");
}

TEST(HostilePaths, MarketFanOutKeepsOnlyCharacterFiles) {
  orvel::fixtures::ClientFolder c("hostile-apply");
  std::vector<ItemFile> item;
  for (auto name : kHostileNames) item.push_back({"characterdata/0/" + std::string(name), "x"});
  for (auto p : kHostilePaths) item.push_back({std::string(p), "x"});
  ApplyOptions how;
  for (auto id : kHostileCharacterIds) how.characters.emplace_back(id);
  // With every name, path and id refused nothing is left, and apply_pick then returns an error,
  // not an empty list.
  auto r = apply_pick(c.dir(), item, how);
  ASSERT_FALSE(r) << r->size() << " files, first " << shown(r->front().path);
  EXPECT_EQ(r.error().text(), "nada para aplicar");

  // A good name still reaches good folders, and only those.
  item.push_back({"characterdata/0/hotkeys.json", "h"});
  how.characters.push_back("12");
  // The hostile entries stay in both lists: one usable name times one usable id must give exactly
  // one file, with the 0 of the source path replaced by 12.
  auto good = apply_pick(c.dir(), item, how);
  ASSERT_TRUE(good);
  ASSERT_EQ(good->size(), 1u);
  EXPECT_EQ(good->front().path, "characterdata/12/hotkeys.json");
}
