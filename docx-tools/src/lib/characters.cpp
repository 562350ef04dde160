/*
 * Turns single values into plain text for the extraction passes: list numbers into letters, roman
 * numerals or digits, the first character of a bullet level into a marker, and characters or
 * entities of running text into ASCII. The functions keep no state between calls and read only
 * constant tables. The pass sequence calls map_characters and then decode_entities after the tags
 * are stripped, so a decoded "<" can no longer be taken for the start of a tag.
 */
#include "characters.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "utf8.h"

namespace docx {

// The match is exact and case-sensitive.
std::optional<NumberFormat> number_format_from(std::string_view v) {
  if (v == "bullet") return NumberFormat::Bullet;
  if (v == "decimal") return NumberFormat::Decimal;
  if (v == "lowerLetter") return NumberFormat::LowerLetter;
  if (v == "upperLetter") return NumberFormat::UpperLetter;
  if (v == "lowerRoman") return NumberFormat::LowerRoman;
  if (v == "upperRoman") return NumberFormat::UpperRoman;
  return std::nullopt;
}

std::string repeat_char(uint64_t count, char letter) { return std::string(static_cast<size_t>(count), letter); }

std::string lower_letter_number(uint64_t n) {
  if (n == 0) return "";
  // The letter repeats rather than counting in base 26: 28 gives 27 / 26 + 1 = 2 copies of 'a' +
  // 1, "bb". Zero has to return earlier, since n - 1 would wrap around.
  return repeat_char((n - 1) / 26 + 1, static_cast<char>('a' + (n - 1) % 26));
}

static std::string to_upper_ascii(std::string s) {
  // std::toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string letter_number(uint64_t n) { return to_upper_ascii(lower_letter_number(n)); }

namespace {
struct RomanRow {
  uint64_t value;
  const char* text;
};
// Values must descend, with the subtractive pairs as rows of their own, because roman_number takes
// the largest value that still fits: 1994 becomes m, cm, xc, iv.
constexpr std::array<RomanRow, 13> kRoman = {{{1000, "m"},
                                              {900, "cm"},
                                              {500, "d"},
                                              {400, "cd"},
                                              {100, "c"},
                                              {90, "xc"},
                                              {50, "l"},
                                              {40, "xl"},
                                              {10, "x"},
                                              {9, "ix"},
                                              {5, "v"},
                                              {4, "iv"},
                                              {1, "i"}}};
}  // namespace

std::string roman_number(uint64_t n) {
  std::string out;
  for (const RomanRow& row : kRoman) {
    while (n >= row.value) {
      out += row.text;
      n -= row.value;
    }
  }
  return out;
}

std::string format_number(uint64_t n, NumberFormat format) {
  switch (format) {
    case NumberFormat::LowerLetter:
    case NumberFormat::UpperLetter:
      // The length is worked out before the string is built. 26624 still gives 1024 letters, while
      // 26625 falls through to digits. Zero is tested first because n - 1 would wrap and turn its
      // empty form into "0".
      if (n == 0 || (n - 1) / 26 + 1 <= kMaxNumeralLength) {
        return format == NumberFormat::LowerLetter ? lower_letter_number(n) : letter_number(n);
      }
      break;
    case NumberFormat::LowerRoman:
    case NumberFormat::UpperRoman:
      // The thousands give one "m" each; the rest is at most 12 characters.
      if (n / 1000 + 12 <= kMaxNumeralLength) {
        // The largest number to get here is 1012999, as 1012 + 12 = 1024.
        std::string r = roman_number(n);
        return format == NumberFormat::LowerRoman ? r : to_upper_ascii(std::move(r));
      }
      break;
    case NumberFormat::Bullet:
    case NumberFormat::Decimal: break;
  }
  // Also reached by letter and roman numbers whose form would be too long.
  return std::to_string(n);
}

// The views returned point at string literals, so they stay valid after the call.
std::string_view bullet_marker(std::optional<char32_t> first) {
  if (!first) return "oo";
  switch (*first) {
    case U'o': return "o";
    case 0xF076: return "::";
    case 0xF0A7: return "#";
    case 0xF0B7: return "*";
    case 0xF0D8: return ">";
    case 0xF0FC: return "+";
    default: return "oo";
  }
}

namespace {

struct CharRow {
  char32_t cp;
  std::string_view text;
};

// Sorted by code point for binary search.
constexpr std::array<CharRow, 59> kCharacters = {{
    {0x00A0, " "},        {0x00A2, "cent"},  {0x00A3, "Pound"}, {0x00A5, "Yen"},   {0x00A6, "|"},     {0x00A9, "(C)"},
    {0x00AB, "<<"},       {0x00AC, "-"},     {0x00AE, "(R)"},   {0x00B1, "+-"},    {0x00B4, "'"},     {0x00B5, "u"},
    {0x00BB, ">>"},       {0x00BC, "(1/4)"}, {0x00BD, "(1/2)"}, {0x00BE, "(3/4)"}, {0x00D7, "x"},     {0x00F7, "/"},
    {0x03C0, "PI"},       {0x2002, "  "},    {0x2003, "  "},    {0x2005, " "},     {0x2013, " - "},   {0x2014, " -- "},
    {0x2015, "--"},       {0x2018, "`"},     {0x2019, "'"},     {0x201C, "\""},    {0x201D, "\""},    {0x2022, "::"},
    {0x2026, "..."},      {0x2030, "%."},    {0x20AC, "Euro"},  {0x2105, "c/o"},   {0x2117, "(P)"},   {0x2120, "(SM)"},
    {0x2122, "(TM)"},     {0x2126, "Ohm"},   {0x2153, "(1/3)"}, {0x2154, "(2/3)"}, {0x2155, "(1/5)"}, {0x2156, "(2/5)"},
    {0x2157, "(3/5)"},    {0x2158, "(4/5)"}, {0x2159, "(1/6)"}, {0x215B, "(1/8)"}, {0x215C, "(3/8)"}, {0x215D, "(5/8)"},
    {0x215E, "(7/8)"},    {0x215F, "1/"},    {0x2190, "<--"},   {0x2192, "-->"},   {0x2194, "<-->"},  {0x2202, "d"},
    {0x221E, "infinity"}, {0x2260, "!="},    {0x2264, "<="},    {0x2265, ">="},    {0xF0B7, "*"},
}};

// The binary search in map_characters relies on this order, so a misplaced row stops the build. So
// does an array size larger than the number of rows, because the zero-filled rest would sort
// before the last entry.
static_assert(std::is_sorted(kCharacters.begin(), kCharacters.end(),
                             [](const CharRow& a, const CharRow& b) { return a.cp < b.cp; }));

}  // namespace

std::string map_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // In UTF-8 a byte below 0x80 is never part of a longer character, so testing single bytes is
    // enough.
    if (b < 0x80) {
      // Copy the ASCII run at once.
      size_t j = i + 1;
      while (j < text.size() && static_cast<unsigned char>(text[j]) < 0x80) ++j;
      out.append(text, i, j - i);
      i = j;
      continue;
    }
    size_t len = 1;
    const char32_t cp = utf8_decode_at(text, i, len);
    auto it = std::lower_bound(kCharacters.begin(), kCharacters.end(), cp,
                               [](const CharRow& row, char32_t c) { return row.cp < c; });
    // The search gives the first row not below cp, which may be the end or a higher code point:
    // 0x00A1 lands on 0x00A2 and is therefore copied unchanged.
    if (it != kCharacters.end() && it->cp == cp) {
      out += it->text;
    } else {
      out.append(text, i, len);
    }
    i += len;
  }
  return out;
}

std::string decode_entities(std::string_view text) {
  struct Entity {
    std::string_view name;
    char ch;
  };
  // The names include the semicolon, so "&amp" without one stays as written.
  static constexpr std::array<Entity, 5> kEntities = {
      {{"amp;", '&'}, {"apos;", '\''}, {"gt;", '>'}, {"lt;", '<'}, {"quot;", '"'}}};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text, i);
      break;
    }
    out.append(text, i, amp - i);
    const std::string_view after = text.substr(amp + 1);
    bool matched = false;
    for (const Entity& e : kEntities) {
      if (after.substr(0, e.name.size()) == e.name) {
        out.push_back(e.ch);
        // Resuming behind the entity keeps the output from being decoded again: "&amp;lt;" becomes
        // "&lt;", not "<".
        i = amp + 1 + e.name.size();
        matched = true;
        break;
      }
    }
    if (!matched) {
      // Only the ampersand is consumed, so an entity right behind it is still found: "&&lt;" gives
      // "&<". Numeric references pass through unchanged.
      out.push_back('&');
      i = amp + 1;
    }
  }
  return out;
}

}  // namespace docx
