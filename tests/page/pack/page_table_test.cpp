// The page the program serves: the files of ui/ with app.js joined from its
// sources, which themselves are never served, and the policy's script hashes
// in the order the page loads none of them but the folder walk gives.
#include "app/shell/page_table.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using orvel::shell::decompress;
using orvel::shell::embedded_pages;

namespace {

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What the page tests load as app.js: the join script's output (nothing
// when it fails).
std::string joined(const fs::path& folder = fs::path(ORVEL_PAGE_UI_DIR) / "app") {
  const std::string command = "sh '" + (folder / "join.sh").string() + "' 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return {};
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
  return pclose(out) == 0 ? text : std::string{};
}

std::string hash_source(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

}  // namespace

TEST(ProgramPage, ServesThePageFilesWithAppJoinedFromItsSources) {
  const auto& table = embedded_pages();
  std::vector<std::string> keys;
  for (const auto& f : table.files) keys.emplace_back(f.key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "/app.js", "/i18n.js", "/icons/alert.png", "/icons/check.png",
                      "/icons/down.png", "/icons/heart.png", "/icons/lock.png", "/icons/moon.png",
                      "/icons/pause.png", "/icons/sun.png", "/icons/sync.png", "/index.html",
                      "/items/characters.png", "/items/hotkeys.png", "/items/minimap.png",
                      "/items/options.png", "/logo.png", "/style.css"}));

  const std::string app = joined();
  ASSERT_FALSE(app.empty());
  ASSERT_NE(table.find("/app.js"), nullptr);
  EXPECT_EQ(decompress(*table.find("/app.js")), app);
  EXPECT_EQ(table.find("/app.js")->content_type, "text/javascript");
  for (const char* key : {"/index.html", "/i18n.js", "/style.css", "/icons/sun.png"})
    EXPECT_EQ(decompress(*table.find(key)), read(fs::path(ORVEL_PAGE_UI_DIR) / (key + 1))) << key;
  EXPECT_EQ(table.find("/icons/sun.png")->content_type, "image/png");

  ASSERT_EQ(table.script_hashes.size(), 2u);
  EXPECT_EQ(table.script_hashes[0], hash_source(app));
  EXPECT_EQ(table.script_hashes[1], hash_source(read(fs::path(ORVEL_PAGE_UI_DIR) / "i18n.js")));
  EXPECT_TRUE(table.find("/index.html")->inline_hashes.empty());
}

// The join script holds the one list of the page's scripts: one it does not
// name is refused, never left out of app.js unseen.
TEST(ProgramPage, JoiningRefusesAScriptTheListDoesNotName) {
  const fs::path copy = fs::path(testing::TempDir()) / "page_join";
  fs::remove_all(copy);
  fs::copy(fs::path(ORVEL_PAGE_UI_DIR) / "app", copy);
  ASSERT_FALSE(joined(copy).empty());
  std::ofstream(copy / "extra.js") << "const extra = 1;\n";
  EXPECT_TRUE(joined(copy).empty());
  fs::remove_all(copy);
}
