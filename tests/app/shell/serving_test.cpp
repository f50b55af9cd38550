// The embedded page table and what the page scheme answers.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/shell/app_config.hpp"
#include "app/shell/page_server.hpp"
#include "tests/app/shell/fixture_tables.hpp"

namespace orvel::shell {
namespace {

namespace fs = std::filesystem;

// Compares the embedded fixture page with its source folder, then checks what serve_page,
// navigation_verdict and the built configuration answer. The expected values come from the files
// on disk through read and from hash_of, so a mistake in the embedding step is not repeated in the
// expectation. context builds the AppContext that the serving and configuration tests start from.
// The fixture's file names, line ends and inline scripts are part of what is tested.
std::string read(const fs::path& p) {
  // Binary mode keeps CR LF as it is on disk; the byte comparison and the line end check below
  // both depend on that.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Computed here independently of the build step: SHA-256 of the text with
// LF line ends, in Base64.
std::string hash_of(std::string text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The CR of a CR LF pair is dropped and its LF is copied on the next turn, while a lone CR
    // becomes LF: "a\r\nb\rc" gives "a\nb\nc".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf.push_back(text[i] == '\r' ? '\n' : text[i]);
  }
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(lf.data()), lf.size());
  // The 32 hash bytes take 44 Base64 characters with padding, and the macro's length also counts
  // the closing zero.
  char b[sodium_base64_ENCODED_LEN(sizeof d, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b, sizeof b, d, sizeof d, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b) + "'";
}

AppContext context() {
  auto c = build_context(fixture_pages(), fixture_icons());
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. After a failure the caller goes on with a default context.
  EXPECT_TRUE(c.has_value());
  return c ? *c : AppContext{};
}

TEST(PageTable, EveryFileDecompressesToItsSourceWithItsType) {
  const fs::path root = ORVEL_FIXTURE_PAGE;
  std::size_t count = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Names starting with a dot are left out of the count, so the embedding step must skip them
    // too for the totals to agree.
    if (!e.is_regular_file() || e.path().filename().string().front() == '.') continue;
    ++count;
    // generic_string gives forward slashes on every platform, so the key has the table's form,
    // such as "/app.js".
    const std::string key = "/" + fs::relative(e.path(), root).generic_string();
    const PageFile* f = fixture_pages().find(key);
    ASSERT_NE(f, nullptr) << key;
    EXPECT_EQ(decompress(*f), read(e.path())) << key;
    // Data that is already compressed, such as a PNG, can grow a little under Brotli; the 16 bytes
    // leave room for that.
    EXPECT_LT(f->brotli.size(), f->size + 16) << key;
  }
  // The loop proves that each source file is in the table; equal totals then show that the table
  // holds nothing else.
  EXPECT_EQ(fixture_pages().files.size(), count);
  const std::pair<const char*, const char*> types[] = {{"/index.html", "text/html"},
                                                       {"/app.js", "text/javascript"},
                                                       {"/style.css", "text/css"},
                                                       {"/logo.png", "image/png"}};
  for (auto [key, type] : types) EXPECT_EQ(fixture_pages().find(key)->content_type, type) << key;
}

TEST(PageTable, ScriptHashesFollowTheWalkAndIgnoreLineEnds) {
  const fs::path root = ORVEL_FIXTURE_PAGE;
  const std::string app = read(root / "app.js");
  // Without a CR LF in app.js the hash comparison below would pass even if line ends were not
  // normalised.
  ASSERT_NE(app.find("\r\n"), std::string::npos) << "the fixture keeps CR LF line ends";
  const auto& hashes = fixture_pages().script_hashes;
  // ASSERT, since the next lines index both entries.
  ASSERT_EQ(hashes.size(), 2u);
  EXPECT_EQ(hashes[0], hash_of(app));
  // The opening quote and "sha256-" make 8 characters, the Base64 text 44 and the closing quote 1,
  // together 53.
  EXPECT_EQ(hashes[0].size(), 53u);
  EXPECT_EQ(hashes[1], hash_of(read(root / "i18n.js")));
}

TEST(Serving, HtmlCarriesThePolicyWithTheScriptHashes) {
  const AppContext c = context();
  const Served s = serve_page(c, "orvel-app://localhost/index.html");
  ASSERT_EQ(s.status, 200);
  EXPECT_EQ(s.content_type, "text/html");
  ASSERT_EQ(s.headers.size(), 1u);
  EXPECT_EQ(s.headers[0].first, "Content-Security-Policy");
  const auto& h = fixture_pages().script_hashes;
  // The policy is compared as one whole string, so a change in the order or spacing of its parts
  // fails here too.
  EXPECT_EQ(s.headers[0].second,
            "default-src 'self' ipc:; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "frame-src 'none'; script-src 'self' " +
                std::string(h[0]) + " " + std::string(h[1]));
  EXPECT_EQ(s.body, read(fs::path(ORVEL_FIXTURE_PAGE) / "index.html"));

  // A document with inline scripts lists their hashes after the files'.
  const Served inl = serve_page(c, "orvel-app://localhost/inline.html");
  // script-src is the last directive, so the inline hashes can simply follow the index page's
  // policy, in the order the scripts have in the document.
  EXPECT_EQ(inl.headers.at(0).second, s.headers[0].second + " " + hash_of("window.first = 1;") +
                                          " " + hash_of("window.second = 2;"));
}

TEST(Serving, EveryAnswerCarriesThePolicy) {
  // Whatever a frame or a navigation ends up showing from our scheme, no
  // answer of it is without the policy: scripts, styles, images, refusals.
  const AppContext c = context();
  const std::string page_policy =
      serve_page(c, "orvel-app://localhost/index.html").headers.at(0).second;
  // The last two addresses are refused with 404, so the header has to be set on that path as well.
  for (const char* uri : {"orvel-app://localhost/app.js", "orvel-app://localhost/style.css",
                          "orvel-app://localhost/logo.png", "orvel-app://localhost/missing.html",
                          "orvel-app://other/index.html"}) {
    const Served s = serve_page(c, uri);
    ASSERT_EQ(s.headers.size(), 1u) << uri;
    EXPECT_EQ(s.headers[0].first, "Content-Security-Policy") << uri;
    EXPECT_EQ(s.headers[0].second, page_policy) << uri;
  }
}

TEST(Serving, OnlyOurOriginAndKnownPathsAreServed) {
  const AppContext c = context();
  EXPECT_EQ(serve_page(c, "orvel-app://localhost/").status, 200);
  // The query and fragment take no part in the lookup, so this finds /style.css.
  EXPECT_EQ(serve_page(c, "orvel-app://localhost/style.css?v=1#x").status, 200);
  // Paths match by exact case, and the host must match as a whole: a port or a longer name that
  // begins with localhost is another origin.
  for (const char* uri :
       {"orvel-app://localhost/missing.js", "orvel-app://localhost/INDEX.HTML",
        "orvel-app://localhost/../index.html", "orvel-app://other/index.html",
        "orvel-app://localhost:8080/index.html", "orvel-app://localhost.evil/index.html",
        "https://localhost/index.html", "orvel-app://localhost/items"}) {
    EXPECT_EQ(serve_page(c, uri).status, 404) << uri;
  }
  // A build without a page folder still serves, answering 404.
  const PageTable empty;
  AppContext bare = c;
  // bare keeps a plain pointer to empty, which must therefore outlive the call below.
  bare.pages = &empty;
  EXPECT_EQ(serve_page(bare, "orvel-app://localhost/index.html").status, 404);
}

TEST(Navigation, OnlyOurSchemeLoadsAndLinksGoOutside) {
  // The same address can get two verdicts: https is refused in place but opened outside when a new
  // window is asked for. That holds only for some schemes; file and javascript are refused even
  // then. "HTTP" shows that the scheme's case does not matter.
  struct Case {
    const char* uri;
    bool new_window;
    Navigation verdict;
  } cases[] = {
      {"orvel-app://localhost/index.html", false, Navigation::Load},
      {"orvel-app://localhost/index.html", true, Navigation::Load},
      {"https://example.org/market/1", false, Navigation::Refuse},
      {"https://example.org/market/1", true, Navigation::OpenOutside},
      {"HTTP://example.org/", true, Navigation::OpenOutside},
      {"mailto:a@b.c", true, Navigation::OpenOutside},
      {"tel:123", true, Navigation::OpenOutside},
      {"file:///etc/passwd", true, Navigation::Refuse},
      {"javascript:alert(1)", true, Navigation::Refuse},
      {"orvel-app://elsewhere/index.html", false, Navigation::Refuse},
      {"about:blank", false, Navigation::Refuse},
      {"data:text/html,x", false, Navigation::Refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(navigation_verdict(c.uri, c.new_window), c.verdict) << c.uri << " " << c.new_window;
}

TEST(Configuration, VersionIconAndWindow) {
  const AppContext c = context();
  // The three numbers pin version 0.1.7, so a new version in the configuration has to be entered
  // here too.
  EXPECT_EQ(c.version.major, 0u);
  EXPECT_EQ(c.version.minor, 1u);
  EXPECT_EQ(c.version.patch, 7u);
  EXPECT_TRUE(c.icon_png.has_value());
  EXPECT_EQ(c.window.label, "main");
  // The window is configured hidden, so something has to show it after it is created.
  EXPECT_FALSE(c.window.visible);
  EXPECT_TRUE(c.updater.configured());
  EXPECT_TRUE(c.updater.endpoint.starts_with("https://"));
  EXPECT_TRUE(c.updater.endpoint.ends_with("/download/update.json"));
  // Each text breaks one rule: a part too few, a leading zero, a part too many, a letter for a
  // number, and nothing at all.
  for (const char* bad : {"0.1", "0.01.7", "0.1.7.0", "0.1.x", ""})
    EXPECT_FALSE(update::parse_semver(bad)) << bad;
}

}  // namespace
}  // namespace orvel::shell
