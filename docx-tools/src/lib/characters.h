// Conversions of single values for docx-text: list-number formats, bullet
// markers, the non-ASCII character table and XML's predefined entities.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace docx {

enum class NumberFormat { Bullet, Decimal, LowerLetter, UpperLetter, LowerRoman, UpperRoman };

// The format a w:numFmt value selects, or nullopt for any other value.
std::optional<NumberFormat> number_format_from(std::string_view value);

std::string repeat_char(uint64_t count, char letter);

// a..z, aa..zz, aaa.. for 1, 2, ...; 0 has no letter form and gives "".
std::string lower_letter_number(uint64_t n);
// The same in capitals: A, Z, AA, ZZ, AAA.
std::string letter_number(uint64_t n);
// Lower-case roman numeral; 0 gives "". Its length grows with n / 1000.
std::string roman_number(uint64_t n);

// Longest letter or roman form written; a number whose form would be longer
// is written in decimal, so that a number taken from a document can neither
// exhaust memory nor stall the extraction.
inline constexpr uint64_t kMaxNumeralLength = 1024;

// N in the given format (Bullet has no number and gives decimal digits).
std::string format_number(uint64_t n, NumberFormat format);

// Marker for a bullet level whose text starts with `first` (nullopt for an
// empty level text).
std::string_view bullet_marker(std::optional<char32_t> first);

// Replaces the characters of the table by their ASCII texts.
std::string map_characters(std::string_view text);

// Decodes &amp; &apos; &gt; &lt; &quot; in one left-to-right pass.
std::string decode_entities(std::string_view text);

}  // namespace docx
