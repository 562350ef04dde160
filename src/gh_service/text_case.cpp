/*
 * Walks UTF-8 text once, shifting ASCII letters by arithmetic and looking up other characters in
 * the table for the chosen direction, so the locale plays no part: "straße" becomes "STRASSE" in
 * upper case.
 */
#include "gh_service/text_case.hpp"

namespace dravelo::github {

namespace {

struct Mapping {
  std::string_view from;  // one character in UTF-8
  std::string_view to;
};

// Characters outside ASCII whose full upper-case mapping is ASCII.
constexpr Mapping kUpper[] = {
    {"\u0131", "I"},  {"\u017F", "S"},   {"\u00DF", "SS"},  {"\uFB00", "FF"}, {"\uFB01", "FI"},
    {"\uFB02", "FL"}, {"\uFB03", "FFI"}, {"\uFB04", "FFL"}, {"\uFB05", "ST"}, {"\uFB06", "ST"},
};
// Characters outside ASCII whose full lower-case mapping is ASCII.
constexpr Mapping kLower[] = {
    {"\u212A", "k"},
};

template <size_t N>
std::string map_case(std::string_view text, const Mapping (&specials)[N], bool upper) {
  std::string out;
  // Enough for the whole result, as no replacement is longer in bytes than its source: "ß" takes
  // two, like "SS".
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      out += c;
      ++i;
      continue;
    }
    bool mapped = false;
    for (const auto& m : specials) {
      // Near the end substr yields fewer bytes, which simply fail to match.
      if (text.substr(i, m.from.size()) == m.from) {
        out += m.to;
        i += m.from.size();
        mapped = true;
        break;
      }
    }
    // Copies a single byte; the character's continuation bytes follow in later rounds and match no
    // entry, since each entry starts with a lead byte.
    if (!mapped) out += text[i++];
  }
  return out;
}

}  // namespace

std::string upper_for_match(std::string_view text) { return map_case(text, kUpper, true); }
std::string lower_for_match(std::string_view text) { return map_case(text, kLower, false); }

}  // namespace dravelo::github
