// The QR picture of totp_setup: sizes by symbol, level M exactly, and only
// drawn modules in the markup, whatever text the server sends.
#include "app/commands/qr_svg.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/json/write.hpp"
#include "tests/app/commands/commands_fixture.hpp"

namespace orvel::commands::testing {
namespace {

using QrTest = CommandsTest;

TEST_F(QrTest, SetupDrawsTheServersUriAtThePicturesSizes) {
  sign_in("quinn");
  struct Case {
    std::string uri;
    int modules, pixels, unit;
  };
  const Case cases[] = {
      {"", 21, 203, 7},                     // version 1
      {std::string(110, 'a'), 45, 212, 4},  // version 7 in byte mode at M
      {std::string(2300, 'a'), 177, 370, 2},
  };
  for (const auto& c : cases) {
    json::Value reply = json::Value::object();
    reply["uri"] = c.uri;
    reply["secret"] = "S";
    reply["extra"] = 1;
    server.script("POST", "/api/v1/account/2fa/setup", scripted(200, json::write(reply)));
    auto a = call("totp_setup");
    ASSERT_TRUE(a.ok) << a.json.substr(0, 200);
    auto v = value(a);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v.at("uri"), c.uri);
    const std::string svg = v.at("qr_svg");
    const std::string px = std::to_string(c.pixels), u = std::to_string(c.unit);
    EXPECT_NE(svg.find("width=\"" + px + "\" height=\"" + px + "\" viewBox=\"0 0 " + px + " " + px +
                       "\""),
              std::string::npos)
        << c.modules;
    EXPECT_NE(svg.find("h" + u + "v" + u + "h-" + u + "z"), std::string::npos);
    auto picture = qr_svg(c.uri);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->modules, c.modules);
  }
  // No "uri" (or not a string) draws the empty text.
  server.script("POST", "/api/v1/account/2fa/setup", scripted(200, R"({"uri":5})"));
  auto v = value(call("totp_setup"));
  EXPECT_EQ(v.at("secret"), "");
  EXPECT_EQ(v.at("uri"), "");
  EXPECT_NE(v.at("qr_svg").get<std::string>().find("width=\"203\""), std::string::npos);
  // Too long for version 40 at level M: "local", with the encoder's text.
  server.script("POST", "/api/v1/account/2fa/setup",
                scripted(200, R"({"uri":")" + std::string(2400, 'a') + "\"}"));
  auto too_long = value(call("totp_setup"));
  EXPECT_EQ(too_long.at("code"), "local");
  EXPECT_FALSE(too_long.at("detail").get<std::string>().empty());
}

TEST(QrSvg, HoldsOnlyNumbersWhateverTheText) {
  for (std::string text :
       {std::string("otpauth://totp/<script>alert(1)</script>?\"&'"), std::string("a\0b<c", 5)}) {
    auto picture = qr_svg(text);
    ASSERT_TRUE(picture);
    // Header and frame hold numbers only; the path only squares.
    static const std::regex head(
        R"(<\?xml version="1\.0" encoding="UTF-8"\?>\n<svg xmlns="http://www\.w3\.org/2000/svg" version="1\.1" width="\d+" height="\d+" viewBox="0 0 \d+ \d+" shape-rendering="crispEdges"><rect x="0" y="0" width="\d+" height="\d+" fill="#fff"/><path fill="#000" d=")");
    const std::string& svg = picture->svg;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, head, std::regex_constants::match_continuous)) << svg;
    const std::string tail = "\"/></svg>";
    ASSERT_TRUE(svg.ends_with(tail));
    const std::string path = svg.substr(m.length(0), svg.size() - m.length(0) - tail.size());
    EXPECT_EQ(path.find_first_not_of("0123456789,Mhvz-"), std::string::npos) << path;
    EXPECT_TRUE(path.starts_with("M"));
  }
}

}  // namespace
}  // namespace orvel::commands::testing
