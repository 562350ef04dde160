/*
 * Validates, decodes and encodes UTF-8. The validator walks the text one sequence at a time and
 * returns an error text for the first bad one, with its byte index. The decoder is more lenient:
 * it checks just the form of the bytes, and falls back to a single byte where a sequence is
 * broken.
 */
#include "utf8.h"

namespace docx {
namespace {

bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

std::string invalid(size_t len, size_t index) {
  return "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " + std::to_string(index);
}

std::string incomplete(size_t index) { return "incomplete utf-8 byte sequence from index " + std::to_string(index); }

}  // namespace

std::optional<std::string> utf8_error(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t width = 0;
    // C0 and C1 could start nothing but overlong forms, and F5 upwards would exceed U+10FFFF, so
    // they keep width 0 like a stray continuation byte.
    if (b >= 0xC2 && b <= 0xDF)
      width = 2;
    else if (b >= 0xE0 && b <= 0xEF)
      width = 3;
    else if (b >= 0xF0 && b <= 0xF4)
      width = 4;
    if (width == 0) return invalid(1, i);

    if (i + 1 >= n) return incomplete(i);
    unsigned char c1 = p[i + 1];
    bool second_ok;
    // After E0 and F0 a lower second byte would be an overlong form; after ED a higher one would
    // be a surrogate, after F4 a value above U+10FFFF.
    switch (b) {
      case 0xE0: second_ok = c1 >= 0xA0 && c1 <= 0xBF; break;
      case 0xED: second_ok = c1 >= 0x80 && c1 <= 0x9F; break;
      case 0xF0: second_ok = c1 >= 0x90 && c1 <= 0xBF; break;
      case 0xF4: second_ok = c1 >= 0x80 && c1 <= 0x8F; break;
      default: second_ok = is_cont(c1); break;
    }
    if (!second_ok) return invalid(1, i);
    for (size_t k = 2; k < width; ++k) {
      if (i + k >= n) return incomplete(i);
      // `k` counts the bytes accepted so far: E2 82 28 at index 0 reports 2 bytes.
      if (!is_cont(p[i + k])) return invalid(k, i);
    }
    i += width;
  }
  return std::nullopt;
}

// `pos` must be below s.size(), as the lead byte is read unchecked.
char32_t utf8_decode_at(std::string_view s, size_t pos, size_t& len) {
  const auto b = static_cast<unsigned char>(s[pos]);
  size_t want = utf8_sequence_length(b);
  if (want == 1 || pos + want > s.size()) {
    len = 1;
    return b;
  }
  // The mask keeps the payload bits of the lead byte, and each further byte adds six. E2 82 AC
  // gives 0x2, then 0x82, then 0x20AC.
  char32_t cp = want == 2 ? (b & 0x1F) : want == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < want; ++k) {
    const auto c = static_cast<unsigned char>(s[pos + k]);
    if (!is_cont(c)) {
      len = 1;
      return b;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  len = want;
  return cp;
}

// Picks the shortest form by range: 0xE9 becomes C3 A9.
void utf8_append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace docx
