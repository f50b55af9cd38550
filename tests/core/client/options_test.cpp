/*
 * Checks how client option text is parsed, normalised, stripped, hashed and read from a client
 * folder. Stripping and hashing start from the same JSON text: stripping gives an indented layout
 * without the device cookie, while the digest also ignores other volatile keys. The small helpers
 * unwrap results, so that most tests can compare plain strings. Tests on refused input look at the
 * error's kind and text instead, because callers see the relative path in them. The folder tests
 * work on real files in a scratch directory.
 */
#include "core/client/options.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/client/sha256.hpp"
#include "core/json/write.hpp"

namespace fs = std::filesystem;
using namespace orvel::client;
using orvel::json::Value;

namespace {

// Wipes the directory before creating it, so files left by an earlier run cannot change a result.
// Two calls with the same name share one directory, and the second call empties it.
fs::path scratch(const std::string& name) {
  const char* tmp = std::getenv("ORVEL_TEST_TMP");
  fs::path dir = fs::path(tmp ? tmp : "/tmp") / "options" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A failed call is reported with its input and then yields an empty string, so the test carries on
// instead of dereferencing a result that holds no value.
std::string strip(std::string_view bytes) {
  auto s = strip_options(bytes);
  EXPECT_TRUE(s) << bytes;
  return s ? *s : std::string();
}

std::string hash(std::string_view bytes) {
  auto h = options_hash(bytes);
  EXPECT_TRUE(h) << bytes;
  return h ? *h : std::string();
}

}  // namespace

TEST(Options, EmptyObjectIsThreeBytesAndTheirDigest) {
  EXPECT_EQ(strip("{}"), "{}\n");
  EXPECT_EQ(strip(" \t\r\n{ }\n\n"), "{}\n");
  // The digest covers the normalised text with its final newline, not the bytes passed in: two
  // bytes go in here and three are hashed.
  EXPECT_EQ(hash("{}"), sha256_hex("{}\n"));
  EXPECT_EQ(hash("{}"), "ca3d163bab055381827226140568f3bef7eaac187cebd76878e0b63e9e442356");
}

// Each level indents by four spaces. Empty arrays and objects stay on one line, even inside a
// container that is spread over several.
TEST(Options, LayoutOfNestedValues) {
  const char* in =
      R"({"a":{"b":[1,{"c":null},[]],"d":{}},"e":true,"deviceCookieOptions":{"id":"x"},"f":"z"})";
  EXPECT_EQ(strip(in),
            "{\n"
            "    \"a\": {\n"
            "        \"b\": [\n"
            "            1,\n"
            "            {\n"
            "                \"c\": null\n"
            "            },\n"
            "            []\n"
            "        ],\n"
            "        \"d\": {}\n"
            "    },\n"
            "    \"e\": true,\n"
            "    \"f\": \"z\"\n"
            "}\n");
}

TEST(Options, NumberAndStringForms) {
  struct Case {
    const char* in;
    const char* value;
  } cases[] = {
      {"1.50", "1.5"},
      {"1E2", "100.0"},
      {"7", "7"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"0.0", "0.0"},
      {"1e-7", "1e-7"},
      {R"("a\/b")", R"("a/b")"},
      {R"("\u00e9")", "\"\xC3\xA9\""},
      {"\"a\\tb\"", R"("a\tb")"},
      {R"("\u0001\u007f")", "\"\\u0001\x7F\""},
      {R"("q\"\\")", R"("q\"\\")"},
  };
  for (const auto& c : cases) {
    std::string in = std::string(R"({"k":)") + c.in + "}";
    EXPECT_EQ(strip(in), std::string("{\n    \"k\": ") + c.value + "\n}\n") << c.in;
  }
}

TEST(Options, StripKeepsEverythingButTheDeviceCookie) {
  const char* in =
      R"({"z":1,"news":{"seen":3},"deviceCookieOptions":"c","a":2,"survey":[],"clientWindowOptions":{}})";
  EXPECT_EQ(strip(in),
            "{\n    \"z\": 1,\n    \"news\": {\n        \"seen\": 3\n    },\n    \"a\": 2,\n    "
            "\"survey\": [],\n"
            "    \"clientWindowOptions\": {}\n}\n");
  // Stripping first does not change the digest.
  EXPECT_EQ(hash(strip(in)), hash(in));
}

// The volatile keys are tried at the end, at the start and between the others, since dropping one
// must leave no trace in the hashed text. Numbers are compared by their normalised form: 5e-1 and
// 0.5 give the same digest.
TEST(Options, DigestIgnoresVolatileKeysAndSpacingButNotOrder) {
  const std::string base = hash(R"({"game":{"fps":60},"audio":{"vol":0.5}})");
  const char* same[] = {
      R"({"game":{"fps":60},"audio":{"vol":0.5},"deviceCookieOptions":{"id":"abc"}})",
      R"({"clientWindowOptions":{"x":10,"y":20},"game":{"fps":60},"audio":{"vol":0.5}})",
      R"({"game":{"fps":60},"news":[1,2,3],"audio":{"vol":0.5}})",
      R"({"game":{"fps":60},"audio":{"vol":0.5},"survey":{"done":true}})",
      "{\r\n\t\"game\" : { \"fps\" : 60 } ,\n  \"audio\":{\"vol\":5e-1}\n}\n",
  };
  for (const char* in : same) EXPECT_EQ(hash(in), base) << in;
  EXPECT_NE(hash(R"({"audio":{"vol":0.5},"game":{"fps":60}})"), base);
  EXPECT_NE(hash(R"({"game":{"fps":61},"audio":{"vol":0.5}})"), base);
  EXPECT_EQ(base.size(), 64u);
}

TEST(Options, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  EXPECT_EQ(strip(R"({"a":1,"b":2,"a":{"x":3}})"),
            "{\n    \"a\": {\n        \"x\": 3\n    },\n    \"b\": 2\n}\n");
}

TEST(Options, RefusedTexts) {
  // Not an object: the Message error naming the relative path.
  for (const char* in : {"[]", "\"x\"", "null", "1", "true"}) {
    auto r = options_hash(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error().kind, CoreError::Kind::Message) << in;
    EXPECT_EQ(r.error().text(), "conf/clientoptions.json: não é um objeto JSON") << in;
  }
  // Not JSON at all.
  for (const char* in :
       {"", "{} {}", "{}x", "\xEF\xBB\xBF{}", "{\"a\":\"\xFF\"}", "{\"a\":1,}", "\v{}"}) {
    auto r = strip_options(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error().kind, CoreError::Kind::Json) << in;
    EXPECT_EQ(r.error().path, "conf/clientoptions.json") << in;
    EXPECT_TRUE(r.error().text().starts_with("conf/clientoptions.json: JSON inválido: "))
        << r.error().text();
  }
}

// Everything after a NUL byte counts: the digest may not ignore it, and the
// file is refused instead of stored without it.
TEST(Options, NulByteIsInvalidJson) {
  // The explicit length is 7 + 1 + 7 = 15 bytes. Without it the string would be built up to the
  // NUL and hold just the first object, which is valid JSON.
  const std::string with_nul("{\"a\":1}\0{\"b\":2}", 15);
  auto r = options_hash(with_nul);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Json);
  EXPECT_TRUE(r.error().text().starts_with("conf/clientoptions.json: JSON inválido: "))
      << r.error().text();
  EXPECT_FALSE(normalise_options(with_nul));
}

// Indentation multiplies a deeply nested file's size: a few hundred KB at
// depth 126 would normalise to over 100 MB, and is refused before that.
TEST(Options, NormalisedResultOver64MiBIsRefused) {
  // The object plus 125 arrays makes depth 126, so each element's line takes 4 * 126 = 504 spaces
  // and a few bytes more. With 200,001 elements that is about 101 MB of output from some 400 KB of
  // input, against a limit of 67,108,864 bytes.
  std::string text = "{\"a\":" + std::string(125, '[');
  for (int i = 0; i < 200'000; ++i) text += "0,";
  text += "0" + std::string(125, ']') + "}";
  for (auto r :
       {normalise_options(text).error(), options_hash(text).error(), strip_options(text).error()})
    EXPECT_EQ(r.text(), "conf/clientoptions.json: as opções normalizadas passam de 64 MiB");
}

// nested(127) is the object plus 126 arrays and still parses; one more array is refused. The run
// of 100,000 brackets must come back as an ordinary failure too, not exhaust the stack.
TEST(Options, NestingLimitIs127Levels) {
  auto nested = [](int levels) {
    // The top-level object is level 1.
    return "{\"k\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(parse_options(nested(127)));
  auto r = parse_options(nested(128));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Json);
  EXPECT_FALSE(parse_options(std::string(100000, '[')));
}

// Sorting goes by byte value, so "B" comes before "a", and "ab" before "b". It reaches the top
// level alone: the inner object keeps "z" ahead of "y".
TEST(Options, SortKeysAndRemoveKey) {
  auto v = parse_options(R"({"b":1,"ab":2,"B":3,"a":{"z":1,"y":2}})");
  ASSERT_TRUE(v);
  auto removed = remove_key(*v, "ab");
  ASSERT_TRUE(removed);
  EXPECT_EQ(orvel::json::write(*removed), "2");
  EXPECT_FALSE(remove_key(*v, "nope"));
  (*v)["ab"] = 4;
  EXPECT_EQ(orvel::json::write(sort_keys(std::move(*v))),
            R"({"B":3,"a":{"z":1,"y":2},"ab":4,"b":1})");
}

// The result has three outcomes to keep apart: an error, success with an empty optional when there
// is no options file, and success with a value.
TEST(Options, ReadClientOptionsFromFolder) {
  auto dir = scratch("read");
  // No conf folder, then a conf folder without the file, then a conf file.
  auto r = read_client_options(dir);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  fs::create_directory(dir / "conf");
  r = read_client_options(dir);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  auto file_dir = scratch("conf_file");
  // The temporary stream is closed at the end of this statement, so its bytes are on disk before
  // the next read.
  std::ofstream(file_dir / "conf") << "x";
  r = read_client_options(file_dir);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());

  std::ofstream(dir / "conf" / "clientoptions.json") << R"({"a":[1]})";
  r = read_client_options(dir);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ(options_to_pretty_json(**r), "{\n    \"a\": [\n        1\n    ]\n}\n");

  std::ofstream(dir / "conf" / "clientoptions.json", std::ios::trunc) << "[1]";
  r = read_client_options(dir);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Message);

  // A folder in the file's place is a read failure, reported with the full path.
  fs::remove(dir / "conf" / "clientoptions.json");
  fs::create_directory(dir / "conf" / "clientoptions.json");
  r = read_client_options(dir);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Io);
  EXPECT_EQ(r.error().io_path, dir / "conf" / "clientoptions.json");
}
