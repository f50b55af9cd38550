// Link texts: the URL subset, the link path, the argument rule, the slot.
#include "app/shell/links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/url.hpp"
#include "core/json/parse.hpp"
#include "platform/file_read.hpp"

namespace orvel::shell {
namespace {

// Checks how link texts are parsed, cut down to a path, picked from the command line and held
// until taken. The first three steps are run through tables or single calls in which an empty
// optional means the text was refused. parse_url normalises what it accepts, link_path is stricter
// and takes only the exact prefix, and link_argument gives the normalised form. The last test
// covers Links, which holds one path at a time.
TEST(Url, ParsesAndSerialisesTheSubset) {
  // The rows fix both the cleaning and the limits. Outer blanks go, and tabs and line breaks go
  // even from the middle, so "mar\tket/4\n2" becomes market/42, while a space in the path turns
  // into %20 and one in the host is refused. Port 0080 is written as 80, and 99999 is refused as
  // it is above 65535. The host keeps its capitals; only the scheme is lowered.
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"orvelbackup://market/42", "orvelbackup://market/42"},
      {"ORVELBACKUP://market/42", "orvelbackup://market/42"},
      {"  orvelbackup://market/42\n", "orvelbackup://market/42"},
      {"orvelbackup://mar\tket/4\n2", "orvelbackup://market/42"},
      {"orvelbackup://", "orvelbackup://"},
      {"orvelbackup:market/42", "orvelbackup:market/42"},
      {"orvelbackup://market/a/../42/./", "orvelbackup://market/42/"},
      {"orvelbackup://market/%2e%2E/42", "orvelbackup://market/42"},
      {"orvelbackup://market/4 2?q=a b#f g", "orvelbackup://market/4%202?q=a%20b#f%20g"},
      {"orvelbackup://market/{x}", "orvelbackup://market/%7Bx%7D"},
      {"orvelbackup://MARKET/42", "orvelbackup://MARKET/42"},
      {"orvelbackup://u:p@market:0080/42", "orvelbackup://u:p@market:80/42"},
      {"orvelbackup://market/\xc3\xa9", "orvelbackup://market/%C3%A9"},
      {"orvelbackup://m\xc3\xa9/", "orvelbackup://m%C3%A9/"},
      {"x-y.z+w:rest", "x-y.z+w:rest"},
      {"--hidden", nullptr},
      {"market/42", nullptr},
      {"1orvel://x", nullptr},
      {"", nullptr},
      {"orvelbackup://mar ket/42", nullptr},
      {"orvelbackup://mar<ket/42", nullptr},
      {"orvelbackup://[::1]/42", nullptr},
      {"orvelbackup://market:99999/42", nullptr},
      {"orvelbackup://market:4x/42", nullptr},
      {"orvelbackup://u@/42", nullptr},
      {"orvelbackup://:/market/1", nullptr},
      {"orvelbackup://u@:/market/1", nullptr},
      {"orvelbackup://market/\xff", nullptr},
      {"https://market/42", nullptr},
      {"file:///etc/passwd", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = parse_url(c.in);
    if (c.out) {
      EXPECT_EQ(got, std::optional<std::string>(c.out)) << c.in;
    } else {
      // value_or prints what was wrongly accepted, so the failure shows the result beside the
      // input.
      EXPECT_FALSE(got) << c.in << " -> " << got.value_or("");
    }
  }
  // The digits alone fill kMaxUrlBytes and the 21 bytes before them go past it, so length is the
  // only reason to refuse this text.
  EXPECT_FALSE(parse_url("orvelbackup://market/" + std::string(kMaxUrlBytes, '1')));
}

// The URL standard's own cases for what a link argument can be: no base, a
// scheme that is not special (or none at all).
TEST(Url, AgreesWithTheStandardsOwnCases) {
  const auto text = platform::read_file(ORVEL_URL_TEST_DATA);
  // ASSERT leaves the test here, so text is not dereferenced below when the read failed.
  ASSERT_TRUE(text) << text.error().message();
  const auto cases = json::parse(*text);
  ASSERT_TRUE(cases && cases->is_array());
  std::size_t checked = 0;
  for (const auto& c : *cases) {
    if (c.is_string()) continue;  // a comment line
    const auto in = c.at("input").get<std::string>();
    const auto got = parse_url(in);
    // The key's presence alone marks a refusal; its value is not read.
    if (c.contains("failure")) {
      EXPECT_FALSE(got) << in << " -> " << got.value_or("");
    } else {
      EXPECT_EQ(got, std::optional<std::string>(c.at("href").get<std::string>())) << in;
    }
    ++checked;
  }
  // A lower bound, so that a data file with few or no cases cannot pass by leaving the loop with
  // nothing to compare.
  EXPECT_GT(checked, 150u);
}

TEST(LinkPath, PrefixExactTrailingSlashesGoneOnlyUrlCharacters) {
  struct Case {
    const char* in;
    const char* path;
  } cases[] = {
      {"orvelbackup://market/42", "market/42"},
      {"orvelbackup://market/42/", "market/42"},
      {"orvelbackup://market/42///", "market/42"},
      {"orvelbackup://", ""},
      {"orvelbackup:///", ""},
      {"ORVELBACKUP://market/42", nullptr},
      {"orvelbackup:market/42", nullptr},
      {"orvelbackup:/", nullptr},
      {"orvelbackup://market/4 2", nullptr},
      {"orvelbackup://market/4\n2", nullptr},
      {"orvelbackup://market/\xc3\xa9", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = link_path(c.in);
    if (c.path) {
      EXPECT_EQ(got, std::optional<std::string>(c.path)) << c.in;
    } else {
      EXPECT_FALSE(got) << c.in;
    }
  }
  EXPECT_FALSE(link_path(std::string(kLinkPrefix) + std::string(kMaxUrlBytes, 'a')));
}

TEST(LinkArgument, ExactlyTheProgramAndOneLinkOfOurScheme) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(link_argument(Args{"orvelbackup", "orvelbackup://market/42"}),
            "orvelbackup://market/42");
  // The capitals come out lowered, which matters because link_path refuses the prefix in capitals.
  EXPECT_EQ(link_argument(Args{"orvelbackup", "ORVELBACKUP://market/42"}),
            "orvelbackup://market/42");
  EXPECT_FALSE(link_argument(Args{"orvelbackup"}));
  EXPECT_FALSE(link_argument(Args{"orvelbackup", "--hidden"}));
  EXPECT_FALSE(link_argument(Args{"orvelbackup", "orvelbackup://market/42", "--hidden"}));
  // parse_url accepts schemes it does not know, as "x-y.z+w:rest" shows, so this refusal needs a
  // scheme check of its own.
  EXPECT_FALSE(link_argument(Args{"orvelbackup", "other://market/42"}));
  // Even the program name may be absent, so the size has to be checked before an element is read.
  EXPECT_FALSE(link_argument(Args{}));
}

TEST(Links, NewerReplacesOlderAndTakeEmpties) {
  Links links;
  EXPECT_FALSE(links.take());
  links.put("market/1");
  // The second put overwrites the first, so market/1 is dropped and not queued.
  links.put("market/2");
  EXPECT_EQ(links.take(), "market/2");
  EXPECT_FALSE(links.take());
}

}  // namespace
}  // namespace orvel::shell
