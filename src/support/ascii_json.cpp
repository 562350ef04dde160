#include "support/ascii_json.hpp"

#include <cstdint>
#include <cstring>

namespace dravelo {

namespace {

// The length of the valid UTF-8 sequence at `i` and its code point; 0 when
// the bytes there are not one.
size_t decode(std::string_view s, size_t i, uint32_t& cp) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (len == 0 || b > 0xF4 || i + len > s.size()) return 0;
  cp = b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void append_escape(std::string& out, uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  char buf[6] = {
      '\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
  out.append(buf, sizeof buf);
}

}  // namespace

size_t ascii_run_end(std::string_view text, size_t from) {
  const size_t n = text.size();
  size_t i = from;
  // Eight bytes at a time: any high bit set means a non-ASCII byte among them.
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && !(static_cast<unsigned char>(text[i]) & 0x80)) ++i;
  return i;
}

bool is_ascii(std::string_view text) { return ascii_run_end(text, 0) == text.size(); }

std::string ascii_json(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t i = 0;
  while (i < text.size()) {
    size_t run = i;
    while (run < text.size() && !(static_cast<unsigned char>(text[run]) & 0x80)) ++run;
    out.append(text.substr(i, run - i));
    i = run;
    if (i >= text.size()) break;
    uint32_t cp = 0;
    size_t len = decode(text, i, cp);
    if (len == 0) {
      append_escape(out, 0xFFFD);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      append_escape(out, 0xD800 + (cp >> 10));
      append_escape(out, 0xDC00 + (cp & 0x3FF));
    } else {
      append_escape(out, cp);
    }
    i += len;
  }
  return out;
}

}  // namespace dravelo
