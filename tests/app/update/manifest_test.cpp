/*
 * Holds the RFC 3339 reader and the update manifest reader to tables of inputs and expected
 * verdicts. Manifest text goes through P into read_manifest, which gives back a manifest or an
 * error text; entry_for then picks the url and signature of one platform from a manifest that read
 * well. Errors are compared word for word, so a change of the Portuguese wording fails here too.
 */
#include "app/update/manifest.hpp"

#include <gtest/gtest.h>

#include "app/update/rfc3339.hpp"
#include "tests/fixtures/json_text.hpp"

using namespace orvel::update;
using orvel::fixtures::P;

TEST(Rfc3339, DateTimes) {
  // Dates are held against the calendar: 2024 is divisible by 4 and has a 29 February, 2100 is
  // divisible by 100 but not by 400 and has none. Second 60 passes as a leap second, while a
  // missing offset, one without its colon or one of 24 hours fails.
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"2026-12-16T01:33:55Z", true},
      {"2026-12-16t01:33:55z", true},
      {"2026-12-16T01:33:55.123456+03:00", true},
      {"2026-12-16T23:59:60-00:00", true},
      {"2024-02-29T00:00:00Z", true},
      {"2023-02-29T00:00:00Z", false},
      {"2100-02-29T00:00:00Z", false},
      {"2026-04-31T00:00:00Z", false},
      {"2026-13-01T00:00:00Z", false},
      {"2026-12-16T24:00:00Z", false},
      {"2026-12-16T01:60:00Z", false},
      {"2026-12-16T01:33:55", false},
      {"2026-12-16 01:33:55Z", false},
      {"2026-12-16", false},
      {"2026-12-16T01:33:55.Z", false},
      {"2026-12-16T01:33:55+0300", false},
      {"2026-12-16T01:33:55+24:00", false},
      {"2026-12-16T01:33:55Z ", false},
      {"26-12-16T01:33:55Z", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_rfc3339(c.text), c.valid) << c.text;
}

TEST(Manifest, ReadsThePeerFormat) {
  auto m = read_manifest(P(R"({
    "version": "v0.2.0", "notes": "Fixes.", "pub_date": "2026-12-01T10:00:00Z",
    "platforms": {
      "linux-x86_64": {"url": "https://host/o.AppImage", "signature": "c2ln"},
      "windows-x86_64": {"url": "https://host/o.msi", "signature": "d2lu"}
    },
    "url": "https://host/ignored", "extra": [1, 2]
  })"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(to_string(m->version), "0.2.0");
  EXPECT_EQ(m->notes, "Fixes.");
  auto entry = entry_for(*m, "linux-x86_64");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->url, "https://host/o.AppImage");
  EXPECT_EQ(entry->signature, "c2ln");
  // A platform that is not listed is an error of entry_for alone; the manifest itself read well
  // without it.
  EXPECT_EQ(entry_for(*m, "linux-aarch64").error(),
            "o manifesto de atualização não tem entrada para linux-aarch64");

  // In the flat form "name" stands in for "version", a null "notes" or "pub_date" is accepted, and
  // the top-level url and signature answer for the platform asked.
  auto flat = read_manifest(P(
      R"({"name": "1.0.0", "notes": null, "pub_date": null, "url": "https://h/x", "signature": "s"})"));
  ASSERT_TRUE(flat) << flat.error();
  EXPECT_FALSE(flat->notes);
  EXPECT_EQ(entry_for(*flat, "linux-x86_64")->url, "https://h/x");

  // "name" is looked at only without "version"; the top-level url and
  // signature only without "platforms".
  auto both = read_manifest(P(R"({"version": "1.0.1", "name": 5, "url": 7, "platforms": {}})"));
  ASSERT_TRUE(both) << both.error();
  EXPECT_EQ(to_string(both->version), "1.0.1");
  EXPECT_TRUE(both->platforms.empty());
}

TEST(Manifest, RefusesWhatIsNotAManifest) {
  const char* prefix = "manifesto de atualização inválido: ";
  // The last four rows fix the order of the checks: the version comes before notes, pub_date
  // before signature, url before signature. A null "version" counts as missing, so {"version":
  // null, "name": 3} is refused for its name.
  struct Case {
    const char* json;
    const char* why;
  } cases[] = {
      {R"([])", "não é um objeto"},
      {R"({"url": "https://h/x", "signature": "s"})", "sem \"version\""},
      {R"({"version": 2, "url": "https://h/x", "signature": "s"})", "\"version\" não é texto"},
      {R"({"version": "2.0", "url": "https://h/x", "signature": "s"})",
       "\"version\" não é uma versão semântica"},
      {R"({"version": "1.0.0", "pub_date": "yesterday", "url": "https://h/x", "signature": "s"})",
       "\"pub_date\" não é RFC 3339"},
      {R"({"version": "1.0.0", "notes": 5, "url": "https://h/x", "signature": "s"})",
       "\"notes\" não é texto"},
      {R"({"version": "1.0.0"})", "o manifesto sem \"url\""},
      {R"({"version": "1.0.0", "url": "https://h/x"})", "o manifesto sem \"signature\""},
      {R"({"version": "1.0.0", "url": "/relative", "signature": "s"})",
       "o manifesto com \"url\" que não é absoluto"},
      {R"({"version": "1.0.0", "platforms": []})", "\"platforms\" não é um objeto"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://h/x"}}})",
       "\"platforms\".linux-x86_64 sem \"signature\""},
      {R"({"version": "1.0.0", "platforms": {"other": "https://h/x"}})",
       "\"platforms\".other não é um objeto"},
      // Several faults: the first in the format's order is told, not in the body's.
      {R"({"notes": 5, "version": "2.0"})", "\"version\" não é uma versão semântica"},
      {R"({"signature": 1, "pub_date": 2, "version": null, "name": "1.0.0"})",
       "\"pub_date\" não é texto"},
      {R"({"version": null, "name": 3})", "\"name\" não é texto"},
      {R"({"url": 1, "signature": 2, "version": "1.0.0"})", "\"url\" não é texto"},
  };
  for (const auto& c : cases) {
    auto m = read_manifest(P(c.json));
    // Stops the test here, because error() may be read only from a result that holds one.
    ASSERT_FALSE(m) << c.json;
    EXPECT_EQ(m.error(), std::string(prefix) + c.why) << c.json;
  }
}
