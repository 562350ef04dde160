/*
 * Checks the small text conversions against tables of inputs and expected results: numbers to list
 * labels, format names to formats, bullet characters to ASCII markers, typographic characters to
 * ASCII and entities to characters. The tests share no state and can run in any order. Where a
 * table is walked in a loop, the input is added to the failure message, so a failing row can be
 * told from its neighbours.
 */
#include <gtest/gtest.h>

#include "characters.h"

namespace docx {
namespace {

// Letters repeat instead of counting like digits. For 28, (28 - 1) % 26 = 1 picks "b" and (28 - 1)
// / 26 + 1 = 2 writes it twice; 53 gives three times "a". Roman numbers have no sign above "m", so
// 4000 is "mmmm". Zero has no letter or roman form and gives an empty string, while decimal gives
// "0".
TEST(NumberFormats, LettersRomanAndDecimal) {
  struct Case {
    uint64_t n;
    NumberFormat format;
    const char* text;
  };
  const Case cases[] = {
      {1, NumberFormat::LowerLetter, "a"},
      {26, NumberFormat::LowerLetter, "z"},
      {27, NumberFormat::LowerLetter, "aa"},
      {28, NumberFormat::LowerLetter, "bb"},
      {52, NumberFormat::LowerLetter, "zz"},
      {53, NumberFormat::LowerLetter, "aaa"},
      {1, NumberFormat::UpperLetter, "A"},
      {26, NumberFormat::UpperLetter, "Z"},
      {27, NumberFormat::UpperLetter, "AA"},
      {53, NumberFormat::UpperLetter, "AAA"},
      {4, NumberFormat::LowerRoman, "iv"},
      {9, NumberFormat::LowerRoman, "ix"},
      {14, NumberFormat::LowerRoman, "xiv"},
      {40, NumberFormat::LowerRoman, "xl"},
      {90, NumberFormat::LowerRoman, "xc"},
      {400, NumberFormat::LowerRoman, "cd"},
      {1994, NumberFormat::LowerRoman, "mcmxciv"},
      {3999, NumberFormat::LowerRoman, "mmmcmxcix"},
      {4000, NumberFormat::LowerRoman, "mmmm"},
      {1994, NumberFormat::UpperRoman, "MCMXCIV"},
      {0, NumberFormat::LowerRoman, ""},
      {0, NumberFormat::LowerLetter, ""},
      {0, NumberFormat::Decimal, "0"},
      {42, NumberFormat::Decimal, "42"},
      {18446744073709551615ull, NumberFormat::Decimal, "18446744073709551615"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_number(c.n, c.format), c.text) << c.n;
  }
}

TEST(NumberFormats, HugeNumbersFromADocumentStayShort) {
  // A start value near 2^64 must neither exhaust memory nor take long: the
  // letter and roman forms give way to decimal digits.
  const uint64_t huge = 18446744073709551615ull;
  for (NumberFormat f :
       {NumberFormat::LowerLetter, NumberFormat::UpperLetter, NumberFormat::LowerRoman, NumberFormat::UpperRoman}) {
    EXPECT_EQ(format_number(huge, f), "18446744073709551615");
  }
  // Up to the limit the forms are kept: 1024 letters, a thousand "m".
  EXPECT_EQ(format_number(26 * 1024, NumberFormat::LowerLetter), std::string(1024, 'z'));
  // 26 * 1024 + 1 = 26625 would need 1025 letters, one more than the limit, so the digits appear
  // instead.
  EXPECT_EQ(format_number(26 * 1024 + 1, NumberFormat::LowerLetter), "26625");
  EXPECT_EQ(format_number(1000000, NumberFormat::LowerRoman), std::string(1000, 'm'));
}

// Names are matched exactly, case included: "Decimal" and "lowerletter" are refused just like the
// unsupported "ordinal" and the empty string.
TEST(NumberFormats, OnlyTheSixFormatValuesAreKnown) {
  EXPECT_EQ(number_format_from("bullet"), NumberFormat::Bullet);
  EXPECT_EQ(number_format_from("upperRoman"), NumberFormat::UpperRoman);
  for (const char* other : {"none", "ordinal", "decimalZero", "Decimal", "", "lowerletter"}) {
    EXPECT_FALSE(number_format_from(other)) << other;
  }
}

// Code points without a row of their own, such as '-', give the same "oo" as a missing character.
TEST(BulletMarker, Table) {
  EXPECT_EQ(bullet_marker(U'o'), "o");
  EXPECT_EQ(bullet_marker(0xF076), "::");
  EXPECT_EQ(bullet_marker(0xF0A7), "#");
  EXPECT_EQ(bullet_marker(0xF0B7), "*");
  EXPECT_EQ(bullet_marker(0xF0D8), ">");
  EXPECT_EQ(bullet_marker(0xF0FC), "+");
  EXPECT_EQ(bullet_marker(0x2022), "oo");
  EXPECT_EQ(bullet_marker(U'-'), "oo");
  EXPECT_EQ(bullet_marker(std::nullopt), "oo");
}

TEST(MapCharacters, ReplacesTableRowsAndKeepsEverythingElse) {
  struct Case {
    const char* in;
    const char* out;
  };
  // An en dash brings its own spaces and an em dash does not. U+00A0 becomes one space and U+2002
  // two, hence the double space before "z".
  const Case cases[] = {
      {"it\u2019s", "it's"},
      {"one\u2013two", "one - two"},
      {"a\u2014b", "a -- b"},
      {"\u201Cquoted\u201D \u2018single\u2019", "\"quoted\" `single'"},
      {"caf\u00E9 \u4E2D\u6587", "caf\u00E9 \u4E2D\u6587"},
      {"\u00A9 \u00AE \u2122 \u20AC5 \u00A35", "(C) (R) (TM) Euro5 Pound5"},
      {"\u00BD \u215F3 \u2026", "(1/2) 1/3 ..."},
      {"x\u00A0y\u2002z", "x y  z"},
      {"a\u2260b \u2264 \u2265 \u221E \u2192", "a!=b <= >= infinity -->"},
      {"\u00A6\u03C0\u2126\uF0B7", "|PIOhm*"},
      {"plain ASCII <tags> & more", "plain ASCII <tags> & more"},
  };
  for (const Case& c : cases) EXPECT_EQ(map_characters(c.in), c.out) << c.in;
}

TEST(DecodeEntities, OnePassOverTheFiveNames) {
  struct Case {
    const char* in;
    const char* out;
  };
  // An ampersand that starts none of the five names stays as it is, and the scan goes on right
  // behind it: in "&&amp;&" the middle one is decoded and its neighbours are kept. Names are
  // case-sensitive, and numeric references are left alone.
  const Case cases[] = {
      {"a &amp; b", "a & b"},
      {"&lt;tag&gt; &quot;q&quot; &apos;s&apos;", "<tag> \"q\" 's'"},
      {"&amp;lt;", "&lt;"},  // decoded once only
      {"&AMP; &nbsp; &#169; &#x41;", "&AMP; &nbsp; &#169; &#x41;"},
      {"ends with &", "ends with &"},
      {"&amp", "&amp"},
      {"&&amp;&", "&&&"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_entities(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace docx
