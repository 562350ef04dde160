// Large answers are handed to the page as pure-ASCII JSON: the same value,
// every non-ASCII character escaped.
#include <gtest/gtest.h>

#include "support/ascii_json.hpp"
#include "support/json.hpp"

namespace dravelo {
namespace {

TEST(AsciiJson, EscapesEveryNonAsciiCharacterAndKeepsTheValue) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"patch":"plain\n"})", R"({"patch":"plain\n"})"},
      {"{\"a\":\"d\xC3\xA9j\xC3\xA0\"}", R"({"a":"d\u00e9j\u00e0"})"},
      {"[\"\xE2\x80\x94\"]", R"(["\u2014"])"},
      {"[\"\xF0\x9F\x98\x80\"]", R"(["\ud83d\ude00"])"},
      // Bytes that are not UTF-8 (a lone continuation, a cut sequence, an
      // overlong form) each become the replacement character.
      {"[\"a\x80z\"]", R"(["a\ufffdz"])"},
      {"[\"\xE2\x80\"]", R"(["\ufffd\ufffd"])"},
      {"[\"\xC0\xAF\"]", R"(["\ufffd\ufffd"])"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(ascii_json(in), out) << in;
    EXPECT_TRUE(is_ascii(ascii_json(in)));
  }
  // A real answer: the parsed value is unchanged.
  json value = {{"patch", "+ caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E\n"}, {"isBinary", false}};
  std::string text = dump_json(value);
  EXPECT_FALSE(is_ascii(text));
  EXPECT_EQ(json::parse(ascii_json(text)), value);
  EXPECT_TRUE(is_ascii(std::string(1000, 'x')));
  EXPECT_FALSE(is_ascii(std::string(1000, 'x') + "\xC3\xA9"));
}

}  // namespace
}  // namespace dravelo
