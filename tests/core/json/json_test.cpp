/*
 * Checks the JSON layer from text to typed records and back: strict parsing, three output layouts,
 * equality, member editing, readers with exact error texts, and records described by field tables.
 * Inputs that should parse go through the fixture P, while tests of rejected text call parse
 * directly to see its error. In the record tests a table row ties a key to a member, its reader
 * and what happens when it is absent; read_record fills a struct from such rows and record_value
 * writes it back. Many expectations compare complete strings, so a change of wording, spacing or
 * member order shows up as a failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "core/json/access.hpp"
#include "core/json/equal.hpp"
#include "core/json/object.hpp"
#include "core/json/parse.hpp"
#include "core/json/record.hpp"
#include "core/json/write.hpp"
#include "tests/fixtures/json_text.hpp"

using namespace orvel::json;
using orvel::fixtures::P;

namespace {

// A depth of 2 gives "[[]]". A depth of 0 gives an empty string, which is not JSON.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(JsonWrite, ThreeLayoutsOnNestedContainers) {
  Value v = P(R"({"a":{},"b":[],"c":{"d":[1,{"e":null}],"f":true},"g":[[],{}]})");
  // The default layout adds no spaces or line breaks.
  EXPECT_EQ(write(v), R"({"a":{},"b":[],"c":{"d":[1,{"e":null}],"f":true},"g":[[],{}]})");
  EXPECT_EQ(write(v, Layout::Pretty2),
            "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": {\n    \"d\": [\n      1,\n      {\n        "
            "\"e\": null\n"
            "      }\n    ],\n    \"f\": true\n  },\n  \"g\": [\n    [],\n    {}\n  ]\n}");
  // Empty containers stay on one line in the indented layouts too, and the four-space layout is
  // the one that ends with a newline.
  EXPECT_EQ(write(v, Layout::Pretty4),
            "{\n    \"a\": {},\n    \"b\": [],\n    \"c\": {\n        \"d\": [\n            1,\n   "
            "         {\n"
            "                \"e\": null\n            }\n        ],\n        \"f\": true\n    },\n "
            "   \"g\": [\n"
            "        [],\n        {}\n    ]\n}\n");
  EXPECT_EQ(write(Value::object(), Layout::Pretty4), "{}\n");
  EXPECT_EQ(write(Value::array(), Layout::Pretty2), "[]");
}

TEST(JsonWrite, FloatTable) {
  struct Case {
    double x;
    const char* text;
  };
  // The pairs mark where the notation switches: 0.00001 is still written out but 1e-6 is not, and
  // 1000000000000000.0 is written out but 1e16 is not. Whole values keep ".0" so that they read
  // back as floats, and positive exponents carry no plus sign.
  const Case cases[] = {
      {0.0, "0.0"},
      {1.0, "1.0"},
      {0.5, "0.5"},
      {1.5, "1.5"},
      {100.0, "100.0"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e16, "1e16"},
      {1000000000000000.0, "1000000000000000.0"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {-0.0, "-0.0"},
      {-2.25, "-2.25"},
      {123456.789, "123456.789"},
      {0.1, "0.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write(Value(c.x)), c.text);
    // Every form reads back to the same double.
    auto back = parse(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    // Compares by value, and 0.0 equals -0.0, so the sign of negative zero is checked by the text
    // above and not here.
    EXPECT_EQ(back->get<double>(), c.x) << c.text;
  }
  // Kept out of the table because NaN has no JSON number and would not equal itself after a round
  // trip.
  EXPECT_EQ(write(Value(std::nan(""))), "null");
}

TEST(JsonWrite, NumberFormsFromText) {
  // The largest unsigned 64-bit value stays an integer and the next one turns into a float, as
  // does the value just below the signed minimum. The text -0 is read as the integer 0 and loses
  // its sign, unlike the double -0.0 above.
  EXPECT_EQ(write(P("[1.50, 1E2, 7, -3, 18446744073709551615, 18446744073709551616, "
                    "-9223372036854775809, -0]")),
            "[1.5,100.0,7,-3,18446744073709551615,1.8446744073709552e19,-9.223372036854776e18,0]");
  // The kind follows the text: no sign gives unsigned, a minus gives a signed integer, and a
  // fraction gives a float even when it is zero.
  EXPECT_TRUE(P("5").is_number_unsigned());
  EXPECT_TRUE(P("-5").is_number_integer());
  EXPECT_TRUE(P("5.0").is_number_float());
}

TEST(JsonWrite, StringEscapes) {
  std::string all;
  // Starts at 1; the NUL is checked separately below with an explicit length.
  for (int c = 1; c < 0x20; ++c) all.push_back(static_cast<char>(c));
  // The five characters with a short escape use it, and the other control characters become four
  // lowercase hex digits.
  EXPECT_EQ(
      write(Value(all)),
      "\"\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
      "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c"
      "\\u001d\\u001e\\u001f\"");
  EXPECT_EQ(write(Value(std::string("a\0b", 3))), "\"a\\u0000b\"");
  // What JSON does not require to be escaped is written raw: the slash, the DEL byte and non-ASCII
  // characters. The surrogate pair is joined into a single character of four UTF-8 bytes.
  EXPECT_EQ(write(P(R"(["q\"b\\s\/d\u007f", "\u00e9\u4e2d\ud83d\ude00"])")),
            "[\"q\\\"b\\\\s/d\x7f\",\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\"]");
  // Keys pass through the same escaping as string values.
  EXPECT_EQ(write(P(R"({"k\ty":1})"), Layout::Pretty4), "{\n    \"k\\ty\": 1\n}\n");
}

TEST(JsonParse, StrictText) {
  struct Case {
    // Holds a std::string, not a char pointer, so that cases with a NUL inside keep their full
    // length.
    std::string text;
    bool ok;
  };
  // The refusals include near misses: a byte order mark, a form feed, which is not JSON
  // whitespace, a lead byte 0xc3 with nothing after it, and half of a surrogate pair. The first
  // NUL case has 15 bytes: seven for each object and one for the NUL between them.
  const Case cases[] = {
      {" \t\r\n{} \t\r\n", true},
      {"\xEF\xBB\xBF{}", false},
      {"{} x", false},
      {"{}{}", false},
      {"", false},
      {"\f{}", false},
      {"[\"\xff\"]", false},
      {"[\"\xc3\"]", false},
      {"[\"\\ud800\"]", false},
      {"[1,]", false},
      {"{'a':1}", false},
      {"NaN", false},
      // A NUL ends nothing: the text after it counts, and a NUL is never JSON.
      {std::string("{\"a\":1}\0{\"b\":2}", 15), false},
      {std::string("{\"a\":1}\0", 8), false},
      {std::string("[\"a\0\"]", 6), false},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    if (!v) {
      EXPECT_FALSE(v.error().message.empty());
    }
  }
  auto err = parse("[1,]");
  ASSERT_FALSE(err);
  // The JSON library puts its own tag in front of its messages; the error returned here must not
  // carry it.
  EXPECT_FALSE(err.error().message.starts_with("[json.exception")) << err.error().message;
}

TEST(JsonParse, NestingLimit) {
  // The limit lies between these two lines: 127 nested arrays pass, and one more is refused
  // although the text is well formed.
  EXPECT_TRUE(parse(nested(127), {.max_depth = kOptionsDepth}));
  auto deep = parse(nested(128), {.max_depth = kOptionsDepth});
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  // The default bound protects every other parse from stack exhaustion.
  EXPECT_FALSE(parse(std::string(100000, '[')));
  EXPECT_FALSE(parse(std::string(50000, '{').insert(1, "\"a\":")));
}

TEST(JsonParse, DuplicateKeys) {
  // A repeated key takes the last value but keeps the place of the first, so "a" stays in front of
  // "b".
  Value v = P(R"({"a":1,"b":2,"a":3})");
  EXPECT_EQ(write(v), R"({"a":3,"b":2})");
  // With this option both members survive, which is what lets later code report a repeated field.
  Value all = P(R"({"a":1,"b":2,"a":3})", {.keep_duplicates = true});
  EXPECT_EQ(write(all), R"({"a":1,"b":2,"a":3})");
}

TEST(JsonEqual, Kinds) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Numbers must agree in kind as well as value, so 1 differs from 1.0, even deep inside an
  // object. The pair 0 and -0 is equal because both parse as the integer 0. Member order is
  // ignored, array order is not.
  const Case cases[] = {
      {"1", "1", true},
      {"1", "1.0", false},
      {"-1", "-1.0", false},
      {"0", "-0", true},
      {"1.0", "1e0", true},
      {R"({"a":1,"b":[1,2]})", R"({"b":[1,2],"a":1})", true},
      {"[1,2]", "[2,1]", false},
      {R"({"a":1})", R"({"a":1,"b":2})", false},
      {"null", "false", false},
      {R"("x")", R"("x")", true},
      {R"({"a":{"x":1,"y":2}})", R"({"a":{"y":2,"x":1.0}})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json_equal(P(c.a), P(c.b)), c.equal) << c.a << " vs " << c.b;
  // Signed and unsigned storage of the same integer still count as equal.
  EXPECT_TRUE(json_equal(Value(std::int64_t{5}), Value(std::uint64_t{5})));

  // Large objects go through the member index: order still does not count,
  // a changed, missing or repeated member still does.
  std::string forward = "{", backward = "}";
  for (int i = 0; i < 40; ++i) {
    std::string member = "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    forward += (i ? "," : "") + member;
    // Puts the new member in front, so the text runs from k39 down to k0. The last one added, k39,
    // is preceded by no comma because it becomes the first member.
    backward = (i < 39 ? "," : "") + member + backward;
  }
  forward += "}";
  backward = "{" + backward;
  EXPECT_TRUE(json_equal(P(forward), P(backward)));
  std::string changed = backward;
  // Six characters cover the quoted key, the colon and the digit; the closing quote in the search
  // keeps it from matching a longer key.
  changed.replace(changed.find("\"k7\":7"), 6, "\"k7\":8");
  EXPECT_FALSE(json_equal(P(forward), P(changed)));
  std::string renamed = backward;
  // The member count and the value stay the same, so the difference can be found only through the
  // key.
  renamed.replace(renamed.find("\"k7\""), 4, "\"kx\"");
  EXPECT_FALSE(json_equal(P(forward), P(renamed)));
  std::string repeated = forward;
  // Now k8 occurs twice and k7 not at all, while the count is still 40. Both sides are parsed with
  // duplicates kept; otherwise the repeated key would collapse to 39 members and a size check
  // alone would settle it.
  repeated.replace(repeated.find("\"k7\""), 4, "\"k8\"");
  EXPECT_FALSE(
      json_equal(P(forward, {.keep_duplicates = true}), P(repeated, {.keep_duplicates = true})));
}

TEST(JsonObject, RemoveAndSort) {
  Value v = P(R"({"a":1,"b":2,"c":3})");
  // Returns the removed value and leaves the other members in their order. A missing key gives an
  // empty result and changes nothing.
  auto removed = remove_key(v, "b");
  ASSERT_TRUE(removed);
  EXPECT_EQ(write(*removed), "2");
  EXPECT_EQ(write(v), R"({"a":1,"c":3})");
  EXPECT_FALSE(remove_key(v, "zz"));
  EXPECT_EQ(write(v), R"({"a":1,"c":3})");

  // Sorting goes into nested objects and compares bytes: "B" comes before "a", "a" before the
  // longer "ab", and the accented letter comes last because its first UTF-8 byte is 0xc3.
  Value s = sort_keys(P(R"({"b":1,"ab":2,"a":{"z":1,"y":2},"B":3,"\u00e9":4})"));
  EXPECT_EQ(write(s), "{\"B\":3,\"a\":{\"z\":1,\"y\":2},\"ab\":2,\"b\":1,\"\xc3\xa9\":4}");
}

TEST(JsonObject, AppendingMovesTheMembersAlreadyThere) {
  // Growing must move the values it holds: a copy of an object of large
  // records at each growth would cost as much as all of them.
  Value v = Value::object();
  append_member(v, "first", Value::array({1, 2, 3}));
  // Points at an element inside the list's own storage. Moving the list leaves that storage where
  // it is, while copying it would allocate new storage, so an unchanged address after growth shows
  // a move.
  const Value* first_list = &v["first"][0];
  for (int i = 0; i < 1000; ++i) append_member(v, "k" + std::to_string(i), i);
  EXPECT_EQ(&v["first"][0], first_list);
  EXPECT_EQ(v.size(), 1001u);
  EXPECT_EQ(write(v["first"]), "[1,2,3]");
  EXPECT_EQ((--v.end()).key(), "k999");
  EXPECT_EQ(v["k500"], 500);
}

TEST(JsonAccess, ErrorTexts) {
  struct Case {
    const char* text;
    // The reader under test, kept as a plain function pointer so the loop can call it from the
    // table.
    Read<std::uint32_t> (*read)(const Value&);
    const char* error;
  };
  // The wording separates two faults: an integer out of range is an invalid value, and any other
  // kind is an invalid type. 5.0 falls in the second group although it is a whole number.
  const Case cases[] = {
      {"4294967296", read_u32, "invalid value: integer `4294967296`, expected u32"},
      {"-1", read_u32, "invalid value: integer `-1`, expected u32"},
      {"5.0", read_u32, "invalid type: floating point `5.0`, expected u32"},
      {"null", read_u32, "invalid type: null, expected u32"},
      {"true", read_u32, "invalid type: boolean `true`, expected u32"},
      {R"("7")", read_u32, "invalid type: string \"7\", expected u32"},
      {"[]", read_u32, "invalid type: sequence, expected u32"},
      {"{}", read_u32, "invalid type: map, expected u32"},
  };
  for (const auto& c : cases) {
    auto r = c.read(P(c.text));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.error);
  }
  EXPECT_EQ(*read_u32(P("4294967295")), 4294967295u);
  EXPECT_EQ(read_u64(P("-1")).error().message, "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(*read_i64(P("-9223372036854775808")), INT64_MIN);
  // This number, one above the signed maximum, is stored as unsigned, and the reader has to refuse
  // it instead of letting it wrap to a negative value.
  EXPECT_EQ(read_i64(P("9223372036854775808")).error().message,
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(read_string(P("1")).error().message, "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_bool(P("null")).error().message, "invalid type: null, expected a boolean");
  // Null is a successful read of an empty optional, so the star unwraps the read and the check
  // looks at the optional inside.
  EXPECT_FALSE(*read_opt_string(P("null")));
  // The error describes the element that did not fit, not the list around it.
  EXPECT_EQ(read_strings(P(R"(["a",1])")).error().message,
            "invalid type: integer `1`, expected a string");
}

TEST(JsonAccess, Words) {
  const std::string_view two[] = {"live", "test"};
  const std::string_view four[] = {"a", "b", "c", "d"};
  // The result is the word's index in the given list, so the order of the list carries meaning for
  // the caller.
  EXPECT_EQ(*read_word(P(R"("test")"), two), 1u);
  // An object with a single key and a null value names a word just as a string does.
  EXPECT_EQ(*read_word(P(R"({"live":null})"), two), 0u);
  // Two choices are joined with "or", while a longer list is introduced by "one of".
  EXPECT_EQ(read_word(P(R"("beta")"), two).error().message,
            "unknown variant `beta`, expected `live` or `test`");
  EXPECT_EQ(read_word(P(R"("x")"), four).error().message,
            "unknown variant `x`, expected one of `a`, `b`, `c`, `d`");
  EXPECT_EQ(read_word(P("3"), two).error().message,
            "invalid type: integer `3`, expected string or map");
  EXPECT_EQ(read_word(P(R"({"live":null,"test":null})"), two).error().message,
            "invalid value: map, expected map with a single key");
  // A value other than null under the key is refused, since these words carry no data.
  EXPECT_FALSE(read_word(P(R"({"live":1})"), two));
}

namespace {

// Shared by several tables below, both on its own and as a nested field. Its defaults are what a
// test sees when a body leaves the record out.
struct Inner {
  std::uint64_t limit = 0;
  std::string invite;
};
// The order of rows matters: it gives the positions for the array form and the order in which
// members are written. In [7], the 7 is read as limit.
const Field<Inner> kInnerFields[] = {
    field<&Inner::limit, read_u64>("limit", Presence::Required),
    field<&Inner::invite, read_string>("invite", Presence::Defaulted),
};
const RecordSpec<Inner> kInner{"struct Inner", kInnerFields};
// Wraps the table in a function so that the record can serve as the reader of a field in another
// table.
Read<Inner> read_inner(const Value& v) { return read_record(v, kInner); }

struct Rec {
  std::string user;
  std::optional<std::string> email;
  bool totp = false;
  Inner inner;
  // The default is not zero, so a test can tell a field left alone from one that was reset.
  std::uint32_t extra = 9;
};
// Optional and Defaulted both allow a key to be missing from an object. They differ in the array
// form, where the optional email must hold its place, as null if need be, while the defaulted
// fields at the end may be left off.
const Field<Rec> kRecFields[] = {
    field<&Rec::user, read_string>("user", Presence::Required),
    field<&Rec::email, read_opt_string>("email", Presence::Optional),
    field<&Rec::totp, read_bool>("totp", Presence::Required),
    field<&Rec::inner, read_inner>("inner", Presence::Defaulted),
    field<&Rec::extra, read_u32>("extra", Presence::Defaulted),
};
// The length text is counted from the fields: "struct Rec with 5 elements".
const RecordSpec<Rec> kRec{"struct Rec", kRecFields};

}  // namespace

TEST(JsonRecord, ObjectAndArrayForms) {
  // Keys match by exact case and unknown ones are skipped. If "USER" were taken for "user", its
  // number would fail the string reader.
  auto r = read_record(P(R"({"USER":1,"totp":true,"skip":{"x":[null]},"user":"ana"})"), kRec);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->user, "ana");
  EXPECT_FALSE(r->email);
  EXPECT_EQ(r->extra, 9u);

  struct Case {
    const char* text;
    const char* error;
  };
  // An empty object reports the first missing required field in table order. In the last case the
  // length error comes from the nested array, which has three elements for the two fields of
  // Inner.
  const Case failures[] = {
      {"null", "invalid type: null, expected struct Rec"},
      {R"("x")", "invalid type: string \"x\", expected struct Rec"},
      {R"({"totp":true})", "missing field `user`"},
      {R"({})", "missing field `user`"},
      // Errors of present keys come in body order, before missing fields.
      {R"({"extra":-1,"totp":1})", "invalid value: integer `-1`, expected u32"},
      {R"({"user":"a","totp":true,"inner":null})", "invalid type: null, expected struct Inner"},
      {R"({"user":"a","totp":true,"inner":{}})", "missing field `limit`"},
      {R"(["a"])", "invalid length 1, expected struct Rec with 5 elements"},
      {R"(["a","e",true,[1],2,3])", "invalid length 6, expected fewer elements in array"},
      {R"(["a",null,true,[1,"i","j"]])", "invalid length 3, expected fewer elements in array"},
  };
  for (const auto& c : failures) {
    auto f = read_record(P(c.text), kRec);
    ASSERT_FALSE(f) << c.text;
    EXPECT_EQ(f.error().message, c.error) << c.text;
  }
  // Three elements are enough, because the two fields after them have defaults.
  auto arr = read_record(P(R"(["a",null,true])"), kRec);
  ASSERT_TRUE(arr) << arr.error().message;
  EXPECT_EQ(arr->inner.limit, 0u);
  auto arr2 = read_record(P(R"(["a","e",false,[7],3])"), kRec);
  ASSERT_TRUE(arr2);
  EXPECT_EQ(arr2->inner.limit, 7u);
  EXPECT_EQ(*arr2->email, "e");
  // The optional email may be null but not left off in the array form.
  EXPECT_EQ(read_record(P(R"(["a"])"), kRec).error().message,
            "invalid length 1, expected struct Rec with 5 elements");

  // The record reader can report a repeated field only if the parser kept both members. The plain
  // parse below has already reduced them to the last value.
  auto dup =
      read_record(P(R"({"user":"a","user":"b","totp":true})", {.keep_duplicates = true}), kRec);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "duplicate field `user`");
  auto later = read_record(P(R"({"user":"a","user":"b","totp":true})"), kRec);
  EXPECT_EQ(later->user, "b");
}

TEST(JsonRecord, TheLengthTextCountsTheFields) {
  // A table cut to one row shows that the text follows the number of rows and uses the singular
  // for one.
  const RecordSpec<Inner> one{"struct One", std::span(kInnerFields).first(1)};
  EXPECT_EQ(read_record(P("[]"), one).error().message,
            "invalid length 0, expected struct One with 1 element");
  const RecordSpec<Rec> three{"struct Rec", std::span(kRecFields).first(3)};
  EXPECT_EQ(read_record(P(R"(["a"])"), three).error().message,
            "invalid length 1, expected struct Rec with 3 elements");
}

namespace {

// A format with texts of its own: fields read in the table's order, absent
// ones as null, so a later field's reader sees what the earlier ones read.
struct Ordered {
  // Set by the reader of "a" and checked by the reader of "b", which makes the result depend on
  // the order of reading.
  std::optional<std::string> first;
  std::string seen;  // what the readers met, in order
};
// Accepts null or a string and adds a trace of the call to seen, so the test can compare the order
// of reads. Reading "1" for "a" adds "a=1 " and also fills first; null adds "a=null " and leaves
// first empty.
std::expected<void, Error> note(const Value& v, Ordered& o, std::string_view name) {
  if (!v.is_null() && !v.is_string()) return std::unexpected(Error{std::string(name) + " bad"});
  o.seen += std::string(name) + (v.is_null() ? "=null " : "=" + v.get<std::string>() + " ");
  if (name == "a" && v.is_string()) o.first = v.get<std::string>();
  return {};
}
// These rows are written out with lambdas instead of the field helper, so a reader can return its
// own error text and look at the whole record, not just one member.
const Field<Ordered> kOrderedFields[] = {
    {"a", Presence::AbsentAsNull, [](const Value& v, Ordered& o) { return note(v, o, "a"); }},
    {"b", Presence::AbsentAsNull,
     [](const Value& v, Ordered& o) -> std::expected<void, Error> {
       // Checked before the value is looked at, so "b" fails even when it is absent and read as
       // null.
       if (!o.first) return std::unexpected(Error{"b without a"});
       return note(v, o, "b");
     }},
    {"c", Presence::Optional, [](const Value& v, Ordered& o) { return note(v, o, "c"); }},
};

}  // namespace

TEST(JsonRecord, DeclaredOrderAndAbsentAsNull) {
  // With the declared order, "a" is read first although it comes last in the body. Body order
  // would reach "b" too early and fail.
  const RecordSpec<Ordered> declared{"struct Ordered", kOrderedFields, Order::Declared};
  auto r = read_record(P(R"({"c":"3","b":"2","a":"1"})"), declared);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->seen, "a=1 b=2 c=3 ");
  r = read_record(P(R"({"a":"1"})"), declared);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->seen, "a=1 b=null ");  // b absent reads null, c absent is skipped
  // The first fault in the table's order wins over the body's.
  EXPECT_EQ(read_record(P(R"({"c":5,"a":5})"), declared).error().message, "a bad");
  // The null given for the absent "a" is accepted, then "b" fails for want of it, and the bad "c"
  // is not reached.
  EXPECT_EQ(read_record(P(R"({"c":5})"), declared).error().message, "b without a");
  EXPECT_EQ(
      read_record(P(R"({"a":"1","a":"2"})", {.keep_duplicates = true}), declared).error().message,
      "duplicate field `a`");

  // In body order the absent ones come last. A short array reads an
  // absent-as-null field as null, but an optional one must still be there.
  const RecordSpec<Ordered> body{"struct Ordered", kOrderedFields};
  r = read_record(P(R"({"c":"3","a":"1"})"), body);
  ASSERT_TRUE(r);
  // The keys present are read as the body lists them, and the null for "b" follows, by which time
  // "a" has been read.
  EXPECT_EQ(r->seen, "c=3 a=1 b=null ");
  // The 2 is the position of the missing "c", counted from zero, not the array's own length of 1:
  // "b" was read as null and passed over first.
  EXPECT_EQ(read_record(P(R"(["1"])"), body).error().message,
            "invalid length 2, expected struct Ordered with 3 elements");
}

namespace {

struct Plain {
  std::string name;
  std::optional<std::string> note;
  std::optional<std::int64_t> count;
  bool on = false;
  std::uint64_t size = 0;
  Inner inner;  // no plain JSON type: read only
};
// Rows without a writer of their own. Text, booleans, integers and optionals of these are written
// directly, while inner has no such form and can only be read.
const Field<Plain> kPlainFields[] = {
    field<&Plain::name, read_string>("name", Presence::Required),
    field<&Plain::note, read_opt_string>("note", Presence::Defaulted),
    field<&Plain::count, read_opt_i64>("count", Presence::Defaulted),
    field<&Plain::on, read_bool>("on", Presence::Defaulted),
    field<&Plain::size, read_u64>("size", Presence::Defaulted),
    field<&Plain::inner, read_inner>("inner", Presence::Defaulted),
};

}  // namespace

TEST(JsonRecord, WritesTheFieldsItReads) {
  const RecordSpec<Plain> spec{"struct Plain", kPlainFields};
  auto p = read_record(P(R"({"size":7,"count":-2,"name":"n","inner":{"limit":1}})"), spec);
  ASSERT_TRUE(p) << p.error().message;
  // The output follows the table although the body began with size. The empty note is written as
  // null instead of being left out, and inner does not appear.
  EXPECT_EQ(write(record_value(*p, spec)),
            R"({"name":"n","note":null,"count":-2,"on":false,"size":7})");
}

namespace {

// A record with what has no plain JSON form: nested records, a list of
// them, a list of text, and an optional written through its own writer.
Value write_inner(const Inner& inner) { return record_value(inner, kInner); }
Read<std::vector<Inner>> read_inners(const Value& v) { return read_list<Inner>(v, read_inner); }
// The number 5 becomes the text "#5", a form different from the plain number, so the output shows
// that this writer was used.
Value write_tag(const std::uint64_t& n) { return "#" + std::to_string(n); }
Value write_opt_tag(const std::optional<std::uint64_t>& n) { return or_null(n, write_tag); }
// The reverse of write_tag: null gives an empty optional, and otherwise the first character is
// dropped and the rest read as a number. It does not check that character, so it relies on text in
// the form write_tag produces.
Read<std::optional<std::uint64_t>> read_opt_tag(const Value& v) {
  if (v.is_null()) return std::nullopt;
  auto s = read_string(v);
  if (!s) return std::unexpected(s.error());
  return std::stoull(s->substr(1));
}
struct Holder {
  Inner inner;
  std::vector<Inner> list;
  std::vector<std::string> words;
  std::optional<std::uint64_t> tag;
};
// A third function on a row is its writer. The list row builds one from the writer of a single
// element, and words needs none because a list of text can be written directly.
const Field<Holder> kHolderFields[] = {
    field<&Holder::inner, read_inner, write_inner>("inner", Presence::Required),
    field<&Holder::list, read_inners, list_value<write_inner, Inner>>("list", Presence::Defaulted),
    field<&Holder::words, read_strings>("words", Presence::Defaulted),
    field<&Holder::tag, read_opt_tag, write_opt_tag>("tag", Presence::Defaulted),
};
const RecordSpec<Holder> kHolder{"struct Holder", kHolderFields};

struct Tagged {
  // The order of the alternatives must match the word list and the order in which the tables are
  // passed to read_tagged and write_tagged: the first word goes with Inner, the second with
  // Holder.
  std::variant<Inner, Holder> value;
};
constexpr std::string_view kTaggedWords[] = {"inner", "holder"};
const TagSpec kTaggedTag{"enum Tagged", "type", "a type", kTaggedWords};

}  // namespace

// What a table reads it writes back, nested and tagged, in declared order
// whatever order it was read in.
TEST(JsonRecord, GivenWritersNestListsAndTags) {
  // The expected text uses the object form and table order throughout, while the input below mixes
  // array and object forms and lists its keys backwards.
  const std::string text =
      R"({"inner":{"limit":1,"invite":""},"list":[{"limit":2,"invite":"a"}],"words":["x","y"],"tag":"#5"})";
  auto h =
      read_record(P(R"({"tag":"#5","words":["x","y"],"list":[[2,"a"]],"inner":[1]})"), kHolder);
  ASSERT_TRUE(h) << h.error().message;
  EXPECT_EQ(write(record_value(*h, kHolder)), text);
  // Emptied members still appear in the output, as an empty list and a null.
  h->tag.reset();
  h->list.clear();
  EXPECT_EQ(write(record_value(*h, kHolder)),
            R"({"inner":{"limit":1,"invite":""},"list":[],"words":["x","y"],"tag":null})");

  for (const char* tagged : {R"({"type":"inner","limit":3,"invite":"b"})",
                             R"({"type":"holder","inner":{"limit":1,"invite":""},"list":[],)"
                             R"("words":[],"tag":null})"}) {
    auto t = read_tagged<Tagged>(P(tagged), kTaggedTag, kInner, kHolder);
    ASSERT_TRUE(t) << t.error().message;
    // The member naming the type is written first, followed by the record's own members at the
    // same level.
    EXPECT_EQ(write(write_tagged(*t, kTaggedTag, kInner, kHolder)), tagged);
  }
}

TEST(JsonParse, SiblingObjectsKeepOnlyTheirOwnMembers) {
  // Objects at one depth are built in turn: none may see another's members.
  std::string large = "{";
  for (int i = 0; i < 20; ++i) large += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // Repeats the first key of a twenty-member object, so the size must stay 20 and the value become
  // 9.
  large += "\"k0\":9}";
  Value v = P("[{\"a\":1,\"b\":{\"c\":2}},{\"a\":3},{\"b\":4,\"b\":5}," + large +
              ",{\"k0\":1},{},{\"b\":{}}]");
  EXPECT_EQ(write(v[0]), R"({"a":1,"b":{"c":2}})");
  EXPECT_EQ(write(v[1]), R"({"a":3})");
  EXPECT_EQ(write(v[2]), R"({"b":5})");
  EXPECT_EQ(v[3].size(), 20u);
  EXPECT_EQ(v[3]["k0"], 9);
  // Follows the large object and shares a key with it; a lookup left over from that object would
  // lose this member or change the wrong one.
  EXPECT_EQ(write(v[4]), R"({"k0":1})");
  EXPECT_EQ(write(v[5]), "{}");
  EXPECT_EQ(write(v[6]), R"({"b":{}})");
}

TEST(JsonParse, ManyKeysKeepTheRepeatedKeyRule) {
  // Past the point where members are indexed, the rule must hold the same.
  std::string text = "{";
  for (int i = 0; i < 5000; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // Overwrites two of the 5000 members and adds one new key, which gives the 5001 checked below.
  text += "\"k3\":\"later\",\"k4999\":null,\"z\":1}";
  Value v = P(text);
  ASSERT_EQ(v.size(), 5001u);
  auto it = v.begin();
  // Three steps past k0, k1 and k2: the repeated key must have kept its old place and not moved to
  // the end.
  std::advance(it, 3);
  EXPECT_EQ(it.key(), "k3");
  EXPECT_EQ(write(*it), "\"later\"");
  // A later null replaces the earlier value and does not remove the member.
  EXPECT_TRUE(v["k4999"].is_null());
  EXPECT_EQ((--v.end()).key(), "z");
}
